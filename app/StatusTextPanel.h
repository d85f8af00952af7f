#pragma once
// A panel of the status bar that says something in words: the text shown whole where the panel has
// room for it, else cut at the end with "...", and the whole text always in its tooltip.
//
// User-interface thread only.

#include <QLabel>

class StatusTextPanel : public QLabel {
public:
    explicit StatusTextPanel(QWidget* parent = nullptr);

    // The text to show; the panel's text() is what fits of it.
    void SetFullText(const QString& text);
    const QString& FullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Fit();

    QString full_;
};
