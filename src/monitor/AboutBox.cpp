#include "monitor/AboutBox.h"

#include "helptopics/HelpTopics.h"
#include "monitor/main.h"
#include "monitor/ProgramIcon.h"
#include "platform/vcl/FormHelp.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/QtDialogs.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/Text.h"
#include "platform/win/WinHelp.h"
#include "ui_AboutBox.h"

#include "Version.h"

TfrmAboutBox* frmAboutBox = nullptr;

TfrmAboutBox::TfrmAboutBox(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmAboutBox>()) {
    ui->setupUi(this);
    ui->ProgramIcon->setPixmap(QPixmap::fromImage(vextrell::ProgramIconImage(64)));
    ProdName = ui->ProdName;
    ui->Version->setText(QStringLiteral("Version " VEXTRELL_VERSION));
    setFixedSize(298, 301);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(ui->OKButton, &QPushButton::clicked, this, vcl::Guarded([this](bool) { OKButtonClick(); }));
    connect(ui->Button1, &QPushButton::clicked, this, vcl::Guarded([this](bool) { Button1Click(); }));
    vcl::UseFormButtons(this);
}

TfrmAboutBox::~TfrmAboutBox() {
    if (frmAboutBox == this) frmAboutBox = nullptr;
}

void TfrmAboutBox::showEvent(QShowEvent* event) {
    // A restore of the minimised program brings the box back where it was.
    if (!(vcl::Application && vcl::Application->Restoring())) {
        vcl::CentreOnScreen(this);
        FormShow();
    }
    QDialog::showEvent(event);
}

void TfrmAboutBox::FormShow() {
    if (frmMain) ProdName->setText(win::Local(frmMain->FVersionText));
}

void TfrmAboutBox::OKButtonClick() { accept(); }

void TfrmAboutBox::Button1Click() {
    vcl::FormHelpRequest(nullptr, win::HELP_CONTEXT, help::kContactTopic);
}
