/*
 * Exposes the upload file selection as a scriptable control. The dispatch table maps the page's
 * property and method calls onto members, and createWindow starts a FileSelectionPresenter and its
 * Qt view the first time the host supplies a parent widget. Until then, the background and texts
 * set by the page wait in the pending fields and are replayed by startPanel. Commit and
 * GetFileList fall back to writing an empty list.
 */
#include "pickers/filesel/BulkupFileSelection.h"

#include "pickers/common/ole_colour.h"
#include "pickers/filesel/file_selection_view.h"
#include "platform/controls/control_module.h"
#include "platform/controls/dispatch.h"
#include "transfer-common/parameter_file.h"

namespace pc = platform::controls;

namespace {
constexpr pc::DISPID DISPID_BACKCOLOR = -501;
constexpr pc::DISPID DISPID_READYSTATE = -525;
constexpr int32_t READYSTATE_COMPLETE = 4;
}  // namespace

const pc::ControlClassInfo CBulkupFileSelectionCtrl::kClassInfo{
    pc::guidLiteral("{76B8D623-492B-44BB-A028-DC4D9C5A738F}"),
    "BulkupFileSelection",
    "BULKUPFILESELECTION.BulkupFileSelectionCtrl.1",
    pc::guidLiteral("{4DC79EEC-1C01-4474-99BF-9FE710780BD9}"),
    "BULKUPFILESELECTIONLib",
    1,
    0,
    pc::guidLiteral("{199E8D81-B091-487F-AAC6-6214FBAC1CED}"),
    "_DBulkupFileSelection",
    pc::guidLiteral("{B665819A-D4AC-4865-BE3B-01D2BF3E77CD}"),
    "_DBulkupFileSelectionEvents",
    []() -> pc::Control* { return new CBulkupFileSelectionCtrl(); },
};

CBulkupFileSelectionCtrl::CBulkupFileSelectionCtrl() = default;
CBulkupFileSelectionCtrl::~CBulkupFileSelectionCtrl() = default;

const pc::DispatchTable& CBulkupFileSelectionCtrl::dispatchTable() const {
    using C = CBulkupFileSelectionCtrl;
    // The table is built on the first call and shared by every instance. Id 1 carries both the
    // getter and the setter of BackgroundColor, and the stock BackColor and ReadyState use their
    // negative ids.
    static const pc::DispatchTable table = {
        pc::propertyGet(1, "BackgroundColor", &C::GetBackgroundColor),
        pc::propertyPut(1, "BackgroundColor", &C::SetBackgroundColor),
        pc::method(2, "Commit", &C::Commit),
        pc::method(3, "SetText", &C::SetText),
        pc::method(4, "GetFileList", &C::GetFileList),
        pc::propertyGet(DISPID_BACKCOLOR, "BackColor", &C::GetBackColor),
        pc::propertyPut(DISPID_BACKCOLOR, "BackColor", &C::SetBackColor),
        pc::propertyGet(DISPID_READYSTATE, "ReadyState", &C::GetReadyState),
    };
    return table;
}

pc::Colour CBulkupFileSelectionCtrl::GetBackgroundColor() {
    // With a panel, the presenter holds a colour that was already translated. Before the panel
    // exists, a pending colour is returned exactly as the page set it; otherwise the translated
    // stock BackColor is returned.
    if (presenter_) return pc::Colour{presenter_->state().background};
    if (pendingBackground_) return *pendingBackground_;
    return pc::Colour{pickers::translateOleColour(backColor_.rgb)};
}

void CBulkupFileSelectionCtrl::SetBackgroundColor(pc::Colour colour) {
    // Without a panel, the untranslated colour is kept and translated only when startPanel applies
    // it.
    if (presenter_) presenter_->setBackground(pickers::translateOleColour(colour.rgb));
    else pendingBackground_ = colour;
}

int16_t CBulkupFileSelectionCtrl::Commit() {
    if (presenter_) return presenter_->commit(transfer::uploadParameterFile());
    // Without a panel nothing can have been picked: the list is cleared, the remembered folder kept.
    transfer::writeFileList(transfer::uploadParameterFile(), transfer::kSectionFileList, {});
    return 0;
}

void CBulkupFileSelectionCtrl::SetText(int16_t textId, BStr theText) {
    // Ids outside 1..3 are ignored, and a null text counts as "".
    if (textId < 1 || textId > 3) return;
    if (presenter_) presenter_->setText(textId, theText.value_or(""));
    else pendingTexts_[static_cast<size_t>(textId - 1)] = theText.value_or("");
}

std::string CBulkupFileSelectionCtrl::GetFileList() {
    if (presenter_) {
        lastFileList_ = presenter_->fileList(transfer::uploadParameterFile());
    } else {
        // Without a panel, Commit empties [FileList], so the file agrees with the empty result
        // returned here.
        Commit();
        lastFileList_.clear();
    }
    return lastFileList_;
}

pc::Colour CBulkupFileSelectionCtrl::GetBackColor() { return backColor_; }
void CBulkupFileSelectionCtrl::SetBackColor(pc::Colour colour) { backColor_ = colour; }
int32_t CBulkupFileSelectionCtrl::GetReadyState() { return READYSTATE_COMPLETE; }

void CBulkupFileSelectionCtrl::startPanel() {
    presenter_ = std::make_unique<pickers::FileSelectionPresenter>(pickers::workstationDrives);
    presenter_->start();
    presenter_->setBackground(
        pickers::translateOleColour(pendingBackground_ ? pendingBackground_->rgb : backColor_.rgb));
    // Only the texts that were set are replayed; the other labels keep the presenter's defaults.
    for (int id = 1; id <= 3; ++id)
        if (const auto& text = pendingTexts_[static_cast<size_t>(id - 1)]) presenter_->setText(id, *text);
}

void* CBulkupFileSelectionCtrl::createWindow(void* parentWidget) {
    // A repeated call returns the existing widget, so the presenter is started only once.
    if (view_) return view_->widget();
    startPanel();
    view_ = pickers::createFileSelectionView(*presenter_, parentWidget);
    return view_ ? view_->widget() : nullptr;
}

namespace {
const pc::ControlClassInfo kClasses[] = {CBulkupFileSelectionCtrl::kClassInfo};
}

QORDA_CONTROL_MODULE(kClasses)
