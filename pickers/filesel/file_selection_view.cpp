/*
 * Builds the Qt panel of the upload file picker: a folder tree, the files of the current folder,
 * the picks, four arrow buttons and four labels, all drawn from the FileSelectionState the
 * presenter publishes. User actions go to the presenter as tree ids, row indices or button calls,
 * and the published state comes back through draw. draw sets the lists, labels, button states and
 * colours. drawing_ blocks the lists' selection signals while draw runs, and resizeEvent places
 * every child from panelLayout and passes its tab stops to the shared delegate.
 */
#include "pickers/filesel/file_selection_view.h"

#include <QPainter>
#include <QResizeEvent>

#include "pickers/common/arrow_icons.h"
#include "pickers/common/qt_panel_handle.h"
#include "pickers/filesel/file_selection_view_qt.h"
#include "pickers/filesel/panel_layout.h"
#include "platform/windows/view.h"

namespace pickers {

namespace {

QString qtext(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Negative sizes from the layout are clamped to 0 so Qt gets an empty rectangle instead.
QRect qrect(const Rect& r) { return QRect(r.x, r.y, std::max(0, r.width), std::max(0, r.height)); }

}  // namespace

// Draws each row's background and selection highlight with the widget's style but without text,
// then draws the tab-separated parts itself at the delegate's stops.
void TabStopDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    const QString text = background.text;
    background.text.clear();
    QStyle* style = background.widget ? background.widget->style() : nullptr;
    if (style) style->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);

    // Dialog units: a quarter of the font's average character width.
    const double unit = option.fontMetrics.averageCharWidth() / 4.0;
    const QStringList parts = text.split('\t');
    painter->save();
    painter->setPen(option.state & QStyle::State_Selected ? option.palette.color(QPalette::HighlightedText)
                                                          : option.palette.color(QPalette::Text));
    const QRect area = option.rect.adjusted(2, 0, -2, 0);
    int x = area.left();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            // Only the first three tabs have stops; any further part starts right after the
            // previous one.
            const int stop = i - 1 < 3 ? area.left() + static_cast<int>(tabStops_[static_cast<size_t>(i - 1)] * unit)
                                       : x;
            // A part never starts closer than one space to the end of the previous part, even when
            // that part runs past its stop.
            x = std::max(x + option.fontMetrics.horizontalAdvance(' '), stop);
        }
        const QRect cell(x, area.top(), std::max(0, area.right() - x), area.height());
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, parts[i]);
        // x records where the drawn text ends, which sets the next part's earliest start.
        x += option.fontMetrics.horizontalAdvance(parts[i]);
    }
    painter->restore();
}

FileSelectionPanel::FileSelectionPanel(FileSelectionPresenter& presenter, QWidget* parent)
        : QWidget(parent), presenter_(presenter) {
    setObjectName("BulkupFileSelection");
    setFont(QFont("Verdana", 9));
    setAutoFillBackground(true);

    auto makeLabel = [this](const char* id) {
        auto* label = new QLabel(this);
        label->setObjectName(id);
        label->setAccessibleName("Static");
        label->setAutoFillBackground(true);
        return label;
    };
    treeLabel_ = makeLabel("id210");
    allFilesLabel_ = makeLabel("id212");
    selectionLabel_ = makeLabel("id211");
    countLabel_ = makeLabel("id213");

    tree_ = new FolderTreeWidget(this);
    tree_->onSelected = [this](int id) { presenter_.selectItem(id); };
    tree_->onExpanded = [this](int id) { presenter_.expandItem(id); };

    // One delegate serves both lists, so they always share the same tab stops.
    delegate_ = new TabStopDelegate(this);
    delegate_->setTabStops(kInitialTabStops);
    auto makeList = [this](const char* name) {
        auto* list = new QListWidget(this);
        list->setObjectName(name);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setItemDelegate(delegate_);
        list->setUniformItemSizes(true);
        return list;
    };
    allFiles_ = makeList("AllFilesList");
    selection_ = makeList("SelectFilesList");
    connect(allFiles_, &QListWidget::itemSelectionChanged, this, [this] {
        // Without the drawing_ check, the selections that draw itself sets would call the
        // presenter again while the state is being drawn.
        if (!drawing_) presenter_.markAllFiles(markedRows(allFiles_));
    });
    connect(selection_, &QListWidget::itemSelectionChanged, this, [this] {
        if (!drawing_) presenter_.markSelection(markedRows(selection_));
    });

    struct ButtonSpec {
        const char* name;
        int heads;
        bool down;
    };
    // Each button's icon comes from arrowIcon with its head count and direction. buttons_ keeps
    // this order, and the connects below and draw rely on it.
    static constexpr ButtonSpec kSpecs[4] = {
        {"SelectFile", 1, true},
        {"SelectAllFiles", 2, true},
        {"UnselectAllFiles", 2, false},
        {"UnselectFile", 1, false},
    };
    for (size_t i = 0; i < 4; ++i) {
        auto* button = new QPushButton(this);
        button->setObjectName(kSpecs[i].name);
        button->setIcon(arrowIcon(kSpecs[i].heads, kSpecs[i].down));
        button->setIconSize(QSize(24, 22));
        buttons_[i] = button;
    }
    connect(buttons_[0], &QPushButton::clicked, this, [this] { presenter_.selectFile(); });
    connect(buttons_[1], &QPushButton::clicked, this, [this] { presenter_.selectAllFiles(); });
    connect(buttons_[2], &QPushButton::clicked, this, [this] { presenter_.unselectAllFiles(); });
    connect(buttons_[3], &QPushButton::clicked, this, [this] { presenter_.unselectFile(); });

    // Tab order: tree, files, the four buttons, picks.
    setTabOrder(tree_, allFiles_);
    setTabOrder(allFiles_, buttons_[0]);
    for (size_t i = 0; i + 1 < 4; ++i) setTabOrder(buttons_[i], buttons_[i + 1]);
    setTabOrder(buttons_[3], selection_);

    platform::windows::bindView<FileSelectionState>(presenter_, *this,
                                                    [this](const FileSelectionState& state) { draw(state); });
}

std::vector<int> FileSelectionPanel::markedRows(QListWidget* list) {
    std::vector<int> rows;
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->isSelected()) rows.push_back(row);
    return rows;
}

void FileSelectionPanel::fillList(QListWidget* list, const std::vector<ListEntry>& entries) {
    // The items are kept when the count and every text match, so an unchanged list is not rebuilt.
    // The marks are then applied row by row in either case.
    bool same = list->count() == static_cast<int>(entries.size());
    for (int row = 0; same && row < list->count(); ++row)
        same = list->item(row)->text() == qtext(entries[static_cast<size_t>(row)].text);
    if (!same) {
        list->clear();
        for (const ListEntry& entry : entries) list->addItem(qtext(entry.text));
    }
    // After this point the list has exactly one row per entry, so indexing entries by row stays in
    // range.
    for (int row = 0; row < list->count(); ++row)
        list->item(row)->setSelected(entries[static_cast<size_t>(row)].marked);
}

void FileSelectionPanel::draw(const FileSelectionState& state) {
    // clear and setSelected emit itemSelectionChanged, so drawing_ stays set until every child has
    // been updated.
    drawing_ = true;
    tree_->sync(state.tree, state.selectedItem);
    fillList(allFiles_, state.allFiles);
    fillList(selection_, state.selection);
    treeLabel_->setText(qtext(state.labels[0]));
    allFilesLabel_->setText(qtext(state.labels[1]));
    selectionLabel_->setText(qtext(state.labels[2]));
    countLabel_->setText(qtext(state.countText));
    buttons_[0]->setEnabled(state.selectFileEnabled);
    buttons_[1]->setEnabled(state.selectAllFilesEnabled);
    buttons_[2]->setEnabled(state.unselectAllFilesEnabled);
    buttons_[3]->setEnabled(state.unselectFileEnabled);
    const QColor background(static_cast<int>(state.background & 0xFF), static_cast<int>((state.background >> 8) & 0xFF),
                            static_cast<int>((state.background >> 16) & 0xFF));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    setPalette(palette);
    // The labels fill their own backgrounds, so they get the same palette to match the panel's
    // colour.
    for (QLabel* label : {treeLabel_, allFilesLabel_, selectionLabel_, countLabel_}) label->setPalette(palette);
    drawing_ = false;
}

void FileSelectionPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const PanelLayout layout = panelLayout(width(), height());
    tree_->setGeometry(qrect(layout.tree));
    treeLabel_->setGeometry(qrect(layout.treeLabel));
    allFiles_->setGeometry(qrect(layout.allFiles));
    allFilesLabel_->setGeometry(qrect(layout.allFilesLabel));
    selection_->setGeometry(qrect(layout.selection));
    countLabel_->setGeometry(qrect(layout.countLabel));
    selectionLabel_->setGeometry(qrect(layout.selectionLabel));
    for (size_t i = 0; i < 4; ++i) buttons_[i]->setGeometry(qrect(layout.buttons[i]));
    // The tab stops change with the panel size, so both viewports are repainted for rows that are
    // already visible.
    delegate_->setTabStops(layout.tabStops);
    allFiles_->viewport()->update();
    selection_->viewport()->update();
}

bool FileSelectionPanel::applyPick(const QString& objectName, const QString& item) {
    // The UTF-8 byte arrays outlive the presenter call, which reads them through string_views.
    const QByteArray name = objectName.toUtf8();
    const QByteArray target = item.toUtf8();
    return presenter_.applyPick(std::string_view(name.constData(), static_cast<size_t>(name.size())),
                                std::string_view(target.constData(), static_cast<size_t>(target.size())));
}

std::unique_ptr<PanelHandle> createFileSelectionView(FileSelectionPresenter& presenter, void* parentWidget) {
    // The panel is created as a child of parentWidget and handed to the QtPanelHandle.
    auto* panel = new FileSelectionPanel(presenter, static_cast<QWidget*>(parentWidget));
    return std::make_unique<QtPanelHandle>(panel);
}

}  // namespace pickers
