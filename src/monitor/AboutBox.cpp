#include "monitor/AboutBox.h"

#include "helptopics/HelpTopics.h"
#include "monitor/main.h"
#include "monitor/ProgramIcon.h"
#include "platform/vcl/FormHelp.h"
#include "platform/vcl/FormPlacement.h"
#include "platform/vcl/FormScaling.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/Text.h"
#include "platform/win/WinHelp.h"
#include "ui_AboutBox.h"

#include "Version.h"

TfrmAboutBox* frmAboutBox = nullptr;

TfrmAboutBox::TfrmAboutBox(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmAboutBox>()) {
    ui->setupUi(this);
    ProdName = ui->ProdName;
    ui->Version->setText(QStringLiteral("Version " VEXTRELL_VERSION));
    setFixedSize(298, 301);
    vcl::ScaleForm(this);
    // The picture fills its place, however large the screen made that.
    ui->ProgramIcon->setPixmap(vextrell::ProgramWindowIcon().pixmap(ui->ProgramIcon->size()));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(ui->OKButton, &QPushButton::clicked, this, vcl::Guarded([this](bool) { OKButtonClick(); }));
    connect(ui->Button1, &QPushButton::clicked, this, vcl::Guarded([this](bool) { Button1Click(); }));
    vcl::UseFormButtons(this);
    auto* placement = new vcl::TFormPlacement(this, vcl::TFormPlacement::TPosition::ScreenCentre);
    placement->OnShowFromHidden = [this] { FormShow(); };
}

TfrmAboutBox::~TfrmAboutBox() {
    // Destroying another instance leaves the global pointer alone.
    if (frmAboutBox == this) frmAboutBox = nullptr;
}

void TfrmAboutBox::FormShow() {
    // Without a main form the label keeps its previous text.
    if (frmMain) ProdName->setText(win::Local(frmMain->FVersionText));
}

void TfrmAboutBox::OKButtonClick() { accept(); }

void TfrmAboutBox::Button1Click() {
    vcl::FormHelpRequest(nullptr, win::HELP_CONTEXT, help::kContactTopic);
}
