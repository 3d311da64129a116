#pragma once
// The right-hand pane of the batch OCR window once a batch has results: the counts and the export
// buttons, the list of files read, and for the selected file a page picker, the rendered page with
// the selected line framed, and the page's lines as editable text with a confidence dot each.
// Everything it shows is the model's; an edit goes straight into the model's results.

#include <cstdint>
#include <string>
#include <vector>

#include <QWidget>

#include "VellacordCore/OCR/OCRModel.hpp"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;

namespace vellacord::app {

class OCRPagePreview;

/// A page of the selected file as a picture: the model's preview image.
QImage ocrPreviewImage(const platform::Image& image);

class OCRResultsPane : public QWidget {
public:
    OCRResultsPane(OCRModel& model, QWidget* parent = nullptr);

    /// Follows one change of the model.
    void refresh(OCRModel::Field field);

    QLabel* countsLabel() const { return counts_; }
    QLabel* checkLabel() const { return check_; }
    QLabel* failedLabel() const { return failed_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* showButton() const { return show_; }
    QPushButton* exportButton() const { return export_; }
    QListWidget* fileList() const { return files_; }
    /// The page picker's segments; empty when the file has fewer than two pages.
    const std::vector<QAbstractButton*>& pageButtons() const { return pageButtons_; }
    OCRPagePreview* preview() const { return preview_; }
    /// The line fields of the shown page, in order.
    const std::vector<QLineEdit*>& lineFields() const { return lineFields_; }
    /// The confidence dots of the shown page, in order.
    const std::vector<QLabel*>& lineDots() const { return lineDots_; }
    /// "Choose a file" shows.
    bool showsChooseAFile() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// What the lists are built from; a correction changes none of it.
    struct Shape {
        std::vector<std::string> files;
        std::vector<std::vector<std::size_t>> lines;
        std::vector<bool> failed;
        bool operator==(const Shape&) const = default;
    };
    static Shape shapeOf(const std::vector<OCRFileResult>& results);
    const OCRFileResult* shownResult() const;
    const OCRPage* shownPage() const;

    void refreshSummary();
    void rebuildFileList();
    void refreshFileRows();
    void rebuildDetail();
    void refreshLines();
    void refreshSelection();
    void refreshPreview();

    OCRModel& model_;
    Shape shape_;
    QLabel* counts_;
    QLabel* check_;
    QLabel* checkIcon_;
    QLabel* failed_;
    QLabel* failedIcon_;
    QLabel* message_;
    QPushButton* show_;
    QPushButton* export_;
    QListWidget* files_;
    QStackedWidget* detail_;
    QWidget* pagePicker_;
    QVBoxLayout* pickerLayout_;
    std::vector<QAbstractButton*> pageButtons_;
    QSplitter* pageArea_;
    QScrollArea* previewScroll_;
    OCRPagePreview* preview_;
    QScrollArea* linesScroll_;
    std::vector<QWidget*> lineRows_;
    std::vector<QLineEdit*> lineFields_;
    std::vector<QLabel*> lineDots_;
    bool updatingFiles_ = false;
};

} // namespace vellacord::app
