// Modal boxes of the Qt Toolkit: the message box and the alert (one dialog class for both) and
// the open-file dialog.

#include <QFileDialog>
#include <QLocale>
#include <QStringList>

#include "toolkit/box_cancel.h"
#include "toolkit/paths.h"
#include "toolkit/qt/box_dialog.h"
#include "toolkit/qt/qt_toolkit.h"
#include "toolkit/yes_no_labels.h"

namespace kelvary {

namespace {

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

BoxIcon IconFor(int flags) {
    if ((flags & box_flag::kCautionIcon) != 0) return BoxIcon::kCaution;
    if ((flags & box_flag::kNoteIcon) != 0) return BoxIcon::kNote;
    if ((flags & box_flag::kStopIcon) != 0) return BoxIcon::kStop;
    return BoxIcon::kApplication;
}

std::string FirstPreferredLanguage() {
    const QStringList languages = QLocale().uiLanguages();
    return languages.isEmpty() ? std::string("en") : languages.front().toStdString();
}

}  // namespace

int QtToolkit::MessageBox(std::string_view title, std::string_view text, int flags) {
    const bool yes_no = (flags & box_flag::kYesNo) != 0;
    BoxContent content;
    content.message = ToQString(title);
    content.informative = ToQString(text);
    content.icon = IconFor(flags);
    if (yes_no) {
        const YesNoLabels labels = YesNoLabelsFor(FirstPreferredLanguage());
        content.buttons = {QString::fromStdString(labels.yes), QString::fromStdString(labels.no)};
    } else {
        content.buttons = {QStringLiteral("OK")};
    }
    content.default_button = 0;
    // The buttons in adding order: Yes then No, or the one OK.
    content.cancel_button = MessageBoxCancelResult(flags) == box_result::kNo ? 1 : 0;

    BoxDialog box(content);
    if (RunModal(box) == kClosedUnanswered) return box_result::kNoAnswer;
    if (!yes_no) return box_result::kOk;
    return box.chosen() == 0 ? box_result::kYes : box_result::kNo;
}

AlertResponse QtToolkit::RunAlert(const AlertRequest& request) {
    BoxContent content;
    content.message = QString::fromStdString(request.message);
    content.informative = QString::fromStdString(request.informative);
    for (const std::string& title : request.buttons) {
        content.buttons.push_back(QString::fromStdString(title));
    }
    content.default_button = request.default_button;
    content.cancel_button = AlertCancelButton(request);
    content.suppression_label = QString::fromStdString(request.suppression_label);

    BoxDialog box(content);
    // Closed unanswered: no button, and a ticked check box counts for nothing.
    if (RunModal(box) == kClosedUnanswered) return AlertResponse{box_result::kNoAnswer, false};
    return AlertResponse{box.chosen(), box.suppressed()};
}

std::string QtToolkit::OpenFileDialog(std::string_view title, std::string_view default_path) {
    QFileDialog dialog(nullptr, ToQString(title), QString::fromStdString(FolderPart(default_path)));
    // Qt's own dialog: a desktop's native one is another program's window, which the hints that
    // keep a box above the program's windows and give it the focus would not reach.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);

    if (RunModal(dialog) != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? std::string() : files.front().toStdString();
}

}  // namespace kelvary
