/*
 * Lets the user pick one folder from a tree that a file system model fills. The tree's current
 * index is the one record of the choice: Directory turns it into a path, and CurrentChanged
 * derives the label and the state of OK from that path. Choose ties it together by setting a
 * starting folder, running the form and reading Directory once it is accepted.
 */
#include "app/TDirectorySelectionForm.h"

#include "app/DialogRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

TDirectorySelectionForm::TDirectorySelectionForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("DirectorySelectionForm");
    setWindowTitle(QStringLiteral("Select A Directory..."));
    setModal(true);

    model_ = new QFileSystemModel(this);
    // Folders without files, and without the "." and ".." entries.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setRootPath(QStringLiteral("/"));
    // Keeps the tree for choosing: folders can't be renamed through it.
    model_->setReadOnly(true);

    // The current directory in a sunken panel above the tree.
    label_ = new QLabel(this);
    label_->setObjectName("Label1");
    label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setMinimumWidth(200);

    tree_ = new QTreeView(this);
    tree_->setObjectName("DirectoryListBox1");
    tree_->setModel(model_);
    tree_->setRootIndex(model_->index(QStringLiteral("/")));
    // Column 0 holds the name; the model's further columns of file details are hidden, which
    // leaves a plain folder list.
    for (int column = 1; column < model_->columnCount(); ++column)
        tree_->hideColumn(column);
    tree_->header()->hide();
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The selection model comes with setModel, so this connection has to be made after it; a later
    // setModel would bring a new one without the connection.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { CurrentChanged(); });
    connect(tree_, &QTreeView::doubleClicked, this, [this] { tree_->expand(tree_->currentIndex()); });
    // The tree is read in the background: the current directory is brought into view once its
    // folders are there.
    connect(model_, &QFileSystemModel::directoryLoaded, this, [this] {
        if (tree_->currentIndex().isValid())
            tree_->scrollTo(tree_->currentIndex(), QAbstractItemView::PositionAtCenter);
    });

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName("OkButton");
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName("CancelButton");
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* rows = new QVBoxLayout(this);
    rows->addWidget(label_);
    rows->addWidget(tree_, 1);
    rows->addLayout(buttons);
    resize(320, 380);
    // Nothing is current yet, so this empties the label and disables OK until a folder is chosen.
    CurrentChanged();
}

std::optional<QString> TDirectorySelectionForm::Directory() const
{
    const QModelIndex current = tree_->currentIndex();
    if (!current.isValid())
        return std::nullopt;
    const QString path = model_->filePath(current);
    // An index without a path counts as no choice, so callers have just one case to test.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

bool TDirectorySelectionForm::SetDirectory(const QString& path)
{
    // An empty path is no directory and fails here. Both failing returns come before the tree is
    // touched, so the previous choice stays.
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    // A relative path is made absolute against the working directory before the model looks it up.
    const QModelIndex index = model_->index(info.absoluteFilePath());
    if (!index.isValid())
        return false;
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
    tree_->expand(index);
    // Setting the index that is already current sends no signal, so the label and OK are brought
    // up to date directly.
    CurrentChanged();
    return true;
}

void TDirectorySelectionForm::CurrentChanged()
{
    const std::optional<QString> path = Directory();
    label_->setText(path ? QDir::toNativeSeparators(*path) : QString());
    ok_->setEnabled(path.has_value());
}

std::optional<QString> TDirectorySelectionForm::Choose(QWidget* parent, const QString& start)
{
    TDirectorySelectionForm form(parent);
    // An empty start skips the attempt and goes to the home folder, as does a start that
    // SetDirectory refuses. If home is refused too, the form opens with OK disabled.
    if (start.isEmpty() || !form.SetDirectory(start))
        form.SetDirectory(QDir::homePath());
    if (pf::CurrentDialogRunner().Run(form) != QDialog::Accepted)
        return std::nullopt;
    // The form is still alive here, so its tree can be asked for the folder that was current on
    // OK.
    return form.Directory();
}
