#pragma once
// The review sidebar's "Consent and processing" section: how consent was obtained, how long the
// audio may be kept (with its reminder), and the processing log the application keeps. Every
// edit goes into the open document's consent record; without a document the controls show an
// empty record and edits change nothing. Whether the section is open is a setting shared by all
// windows ("consentSectionExpanded").

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace vellacord {
struct ConsentRecord;
}

namespace vellacord::app {

class ModelSignals;

class ConsentSection : public QWidget {
public:
    explicit ConsentSection(ModelSignals& modelSignals, QWidget* parent = nullptr);

    /// Reads the document's record again.
    void refresh();

    QToolButton* header() const { return header_; }
    QWidget* body() const { return body_; }
    QCheckBox* consentToggle() const { return consent_; }
    QDateEdit* consentDate() const { return date_; }
    QComboBox* method() const { return method_; }
    QLineEdit* recordedBy() const { return recordedBy_; }
    QLineEdit* protocolReference() const { return protocol_; }
    QLineEdit* retention() const { return retention_; }
    QLabel* retentionNotice() const { return notice_; }
    /// The log's lines as shown, "label: value" for rows and the plain text otherwise.
    QStringList logLines() const;

    /// A date as the log shows it: abbreviated date and short time in the current locale.
    static QString logDateText(double unixSeconds);
    /// A date without its time, abbreviated.
    static QString dayText(double unixSeconds);

private:
    void setExpanded(bool expanded);
    void rebuildLog(const ConsentRecord& record);

    ModelSignals& modelSignals_;
    QToolButton* header_;
    QWidget* body_;
    QCheckBox* consent_;
    QLabel* dateLabel_;
    QDateEdit* date_;
    QComboBox* method_;
    QLineEdit* recordedBy_;
    QLineEdit* protocol_;
    QLineEdit* retention_;
    QLabel* notice_;
    QLabel* noticeIcon_;
    QWidget* log_;
    QVBoxLayout* logLayout_;
    bool refreshing_ = false;
};

} // namespace vellacord::app
