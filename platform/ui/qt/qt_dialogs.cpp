/*
 * Builds the Qt windows that stand in for Windows message boxes, text prompts and save dialogs,
 * and maps their results back to Windows answers. A message box style chooses the buttons through
 * its low four bits and the icon through the next four, and each button is named after its answer
 * so that scripts and tests can find it. The table kKinds pairs answers with Qt buttons and is
 * read both ways, when the box is built and when answerOf reads which button was clicked.
 * makeTextPrompt and promptText agree on the line edit named "text". Callers own the returned
 * windows and run them.
 */
#include "platform/ui/qt/qt_dialogs.h"

#include "platform/ui/ui.h"

#include <QDialog>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform::ui::qt {
namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

struct ButtonKind {
    int answer;
    QMessageBox::StandardButton button;
};

// Each answer appears once, so standardButton and answerOf are inverse lookups; an answer missing
// here yields NoButton.
constexpr ButtonKind kKinds[] = {
    {IDOK, QMessageBox::Ok},       {IDCANCEL, QMessageBox::Cancel}, {IDABORT, QMessageBox::Abort},
    {IDRETRY, QMessageBox::Retry}, {IDIGNORE, QMessageBox::Ignore}, {IDYES, QMessageBox::Yes},
    {IDNO, QMessageBox::No},
};

// The buttons of a style, in the order Windows places them.
std::vector<int> buttonsOf(uint32_t style) {
    // Masking keeps only the button group, so icon and modality bits do not change it; any group
    // not listed gets a lone OK.
    switch (style & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

QMessageBox::StandardButton standardButton(int answer) {
    for (const ButtonKind& kind : kKinds)
        if (kind.answer == answer) return kind.button;
    return QMessageBox::NoButton;
}

QMessageBox::Icon iconOf(uint32_t style) {
    // Only the icon bits count; a style with none, or an unlisted one, shows no icon.
    switch (style & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Lower-cased so that a button's object name does not depend on the letter case that answerName
// uses.
QString objectNameOf(int answer) { return qs(answerName(answer)).toLower(); }

}  // namespace

std::unique_ptr<QMessageBox> makeMessageBox(std::string_view caption, std::string_view text, uint32_t style) {
    auto box = std::make_unique<QMessageBox>();
    box->setObjectName("messagebox");
    box->setWindowTitle(qs(caption));
    // Plain text keeps characters such as "<" and "&" in the message from being read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(qs(text));
    box->setIcon(iconOf(style));
    std::vector<int> answers = buttonsOf(style);
    QAbstractButton* escape = nullptr;
    for (int answer : answers) {
        QAbstractButton* button = box->addButton(standardButton(answer));
        button->setObjectName(objectNameOf(answer));
        // Escape presses Cancel when the box has one, or OK when OK is its only button; a Yes/No
        // box, for example, gets no escape button.
        if (answer == IDCANCEL || (answers.size() == 1 && answer == IDOK)) escape = button;
    }
    box->setDefaultButton(standardButton(defaultAnswer(style)));
    if (escape) box->setEscapeButton(escape);
    if (style & (MB_TOPMOST | MB_SYSTEMMODAL)) box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

int answerOf(const QMessageBox& box, uint32_t style) {
    // There is no clicked button when the box was closed without pressing one.
    if (QAbstractButton* clicked = box.clickedButton()) {
        QMessageBox::StandardButton button = box.standardButton(clicked);
        for (const ButtonKind& kind : kKinds)
            if (kind.button == button) return kind.answer;
    }
    // Closed without a button: Cancel where the box has one, as Windows answers.
    std::vector<int> answers = buttonsOf(style);
    // A Yes/No/Cancel box closed from its title bar answers IDCANCEL, while a Yes/No box falls
    // back to the style's default answer.
    for (int answer : answers)
        if (answer == IDCANCEL) return IDCANCEL;
    return defaultAnswer(style);
}

std::unique_ptr<QDialog> makeTextPrompt(std::string_view caption, std::string_view prompt, bool secret) {
    auto dialog = std::make_unique<QDialog>();
    dialog->setObjectName("prompt");
    dialog->setWindowTitle(qs(caption));
    // Because the layout belongs to the dialog, every widget added to it becomes the dialog's
    // child, and the returned pointer owns them all.
    auto* layout = new QVBoxLayout(dialog.get());
    auto* label = new QLabel(qs(prompt));
    label->setObjectName("prompt");
    layout->addWidget(label);
    auto* field = new QLineEdit;
    field->setObjectName("text");
    if (secret) field->setEchoMode(QLineEdit::Password);
    // The buddy lets the label's shortcut move focus to the field.
    label->setBuddy(field);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancel");
    // OK accepts and Cancel rejects, so exec reports Accepted only for OK.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    return dialog;
}

std::string promptText(const QDialog& prompt) {
    // A dialog without the "text" field yields an empty string.
    auto* field = prompt.findChild<QLineEdit*>("text");
    return field ? field->text().toStdString() : std::string();
}

QStringList nameFilters(std::string_view filters) {
    QStringList parts = qs(filters).split('|');
    QStringList result;
    // Windows filters alternate descriptions and patterns: "Text|*.txt;*.log|All|*.*" becomes
    // "Text (*.txt *.log)" and "All (*.*)"; a trailing description without patterns is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1].split(';', Qt::SkipEmptyParts).join(' ').trimmed();
        // A description whose pattern list is blank adds no filter.
        if (patterns.isEmpty()) continue;
        result << parts[i].trimmed() + " (" + patterns + ")";
    }
    return result;
}

std::unique_ptr<QFileDialog> makeSaveDialog(std::string_view caption, std::string_view filters,
                                            std::string_view defaultName) {
    auto dialog = std::make_unique<QFileDialog>(nullptr, qs(caption));
    dialog->setObjectName("savefile");
    // The same widgets everywhere, so that tests and scripts find them by name.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QStringList list = nameFilters(filters);
    // With no usable filter the dialog keeps Qt's own default filter.
    if (!list.isEmpty()) dialog->setNameFilters(list);
    // A bare name is offered in the user's home folder, not wherever the program was started.
    if (QDir::isRelativePath(qs(defaultName))) dialog->setDirectory(QDir::homePath());
    if (!defaultName.empty()) dialog->selectFile(qs(defaultName));
    return dialog;
}

}  // namespace platform::ui::qt
