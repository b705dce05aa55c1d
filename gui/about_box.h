#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QShowEvent;

namespace Ui {
class TAboutForm;
}

namespace orvane {

// The About box, shown without blocking; its version line is set each time it is shown.
class TAboutForm : public QDialog {
    Q_OBJECT

  public:
    explicit TAboutForm(QWidget* parent = nullptr);
    ~TAboutForm() override;

    // "Version " + the program's version + ", " + its release date.
    static QString VersionLine();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    void OKButtonClick();

    std::unique_ptr<Ui::TAboutForm> ui_;
};

}  // namespace orvane
