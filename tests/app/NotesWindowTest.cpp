// The notes window's place: a window never placed has none (the document still writes the largest
// integer for its left and top), is placed beside the properties pane when first shown, and a move
// by the user gives it the place it was moved to. This program builds the window itself with the
// undefined-behaviour checks on, so a never-placed marker that reaches a rectangle's arithmetic
// (a right edge of 2147483647 + width) stops it.

#include <gtest/gtest.h>

#include <optional>

#include <QApplication>
#include <QPlainTextEdit>

#include "app/TNotesForm.h"

namespace {

TEST(NotesWindowPlace, NeverPlacedHasNoPlaceUntilPlacedAndTheDocumentKeepsItsMarker)
{
    QWidget owner;
    TNotesForm notes(&owner);
    int changes = 0;
    notes.OnChanged = [&] { ++changes; };

    EXPECT_EQ(notes.Place(), std::nullopt);
    EXPECT_EQ(notes.Bounds(), std::nullopt);
    EXPECT_EQ(notes.size(), QSize(TNotesForm::kDesignWidth, TNotesForm::kDesignHeight));
    EXPECT_EQ(notes.BoundsLeft(), 2147483647);
    EXPECT_EQ(notes.BoundsTop(), 2147483647);

    // A document read with the marker: still no place, with the size it gave.
    notes.SetBounds(std::nullopt, QSize(320, 200));
    EXPECT_EQ(notes.Place(), std::nullopt);
    EXPECT_EQ(notes.size(), QSize(320, 200));
    EXPECT_EQ(notes.BoundsLeft(), TNotesForm::kNeverPlaced);

    // Shown where it goes when it has none, at the largest screen a rectangle can hold.
    const QRect screen(0, 0, 2147483647, 2147483647);
    const QRect place = PlaceNotesWindow(notes.Place(), notes.size(), QPoint(900, 100), screen);
    EXPECT_EQ(place, QRect(575, 105, 320, 200));
    notes.SetBounds(place.topLeft(), place.size());
    notes.show();
    QApplication::processEvents();
    EXPECT_EQ(notes.Bounds(), std::optional<QRect>(QRect(575, 105, 320, 200)));
    EXPECT_EQ(changes, 0) << "placed by the program, not changed by the user";

    // Moved by the user: that is its place now.
    notes.move(600, 300);
    EXPECT_EQ(notes.Place(), std::optional<QPoint>(QPoint(600, 300)));
    EXPECT_EQ(notes.BoundsLeft(), 600);
    EXPECT_EQ(changes, 1);
}

TEST(NotesWindowPlace, AWindowWithoutAPlaceThatTheSystemMovesTakesThatPlace)
{
    // (Shown before the program placed it, as a window manager may map it.)
    QWidget owner;
    TNotesForm notes(&owner);
    int changes = 0;
    notes.OnChanged = [&] { ++changes; };
    notes.show();
    QApplication::processEvents();
    notes.move(40, 60);
    EXPECT_EQ(notes.Place(), std::optional<QPoint>(QPoint(40, 60)));
    EXPECT_GE(changes, 1);
}

} // namespace
