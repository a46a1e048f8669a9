#pragma once
// The About box: product name and version, and the way to the contact topic.

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmAboutBox;
}
class QLabel;

class TfrmAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAboutBox(QWidget* parent = nullptr);
    ~TfrmAboutBox() override;

    QLabel* ProdName = nullptr;

    void FormShow();
    void OKButtonClick();
    void Button1Click();

private:
    std::unique_ptr<Ui::TfrmAboutBox> ui;
};

extern TfrmAboutBox* frmAboutBox;
