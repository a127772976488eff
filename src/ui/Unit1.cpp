// SPDX-License-Identifier: MIT

#include "Unit1.h"

#include "BusyWait.h"
#include "ErrorDisplay.h"
#include "FieldLines.h"
#include "KeyDialog.h"
#include "LineEditControl.h"
#include "ServiceSettings.h"
#include "TBindSourceDB.h"
#include "TBindingsList.h"
#include "TButton.h"
#include "TFDMemTable.h"
#include "TLinkControlToField.h"
#include "TMemo.h"
#include "TRESTClient.h"
#include "TRESTRequest.h"
#include "TRESTResponse.h"
#include "TRESTResponseDataSetAdapter.h"
#include "ui_Unit1.h"

#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScopedValueRollback>

#include <utility>

TForm1 *Form1 = nullptr;

namespace {

template<typename Component>
Component *makeComponent(QObject *owner, const char *name)
{
    auto *component = new Component(owner);
    component->setObjectName(QLatin1String(name));
    return component;
}

} // namespace

TForm1::TForm1(const ServiceSettings &settings, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::TForm1>())
{
    m_ui->setupUi(this);
    Button1 = m_ui->Button1;
    Edit1 = m_ui->Edit1;
    Edit2 = m_ui->Edit2;
    Memo1 = m_ui->Memo1;
    Label1 = m_ui->Label1;
    Label2 = m_ui->Label2;
    Label3 = m_ui->Label3;
    // the resources are built into this static library, which only a use by name links in
    Q_INIT_RESOURCE(tiempo);
    // read as the PNG it is: a reader left to detect the format loads every image plugin to ask
    QImageReader icon(QStringLiteral(":/tiempo/tiempo.png"), "png");
    icon.setAutoDetectImageFormat(false);
    setWindowIcon(QIcon(QPixmap::fromImage(icon.read())));

    // the non-visual components, in the order the form lays them down
    RESTClient1 = makeComponent<TRESTClient>(this, "RESTClient1");
    RESTRequest1 = makeComponent<TRESTRequest>(this, "RESTRequest1");
    RESTResponse1 = makeComponent<TRESTResponse>(this, "RESTResponse1");
    RESTResponseDataSetAdapter1 = makeComponent<TRESTResponseDataSetAdapter>(this, "RESTResponseDataSetAdapter1");
    FDMemTable1 = makeComponent<TFDMemTable>(this, "FDMemTable1");
    BindSourceDB12 = makeComponent<TBindSourceDB>(this, "BindSourceDB12");
    BindingsList1 = makeComponent<TBindingsList>(this, "BindingsList1");
    LinkControlToField4 = makeComponent<TLinkControlToField>(BindingsList1, "LinkControlToField4");
    LinkControlToField2 = makeComponent<TLinkControlToField>(BindingsList1, "LinkControlToField2");

    // references between components, once all of them exist
    UseSettings(settings);
    RESTRequest1->SetClient(RESTClient1);
    RESTRequest1->SetResponse(RESTResponse1);
    RESTResponseDataSetAdapter1->SetResponse(RESTResponse1);
    RESTResponseDataSetAdapter1->SetDataset(FDMemTable1);
    BindSourceDB12->SetDataSet(FDMemTable1);
    Bind(LinkControlToField4, QStringLiteral("main"), Edit2);
    Bind(LinkControlToField2, QStringLiteral("weather"), Edit1);

    // while a press waits for its reply the window shows it is busy and takes no input
    RESTRequest1->AddWaitListener(new BusyWait(this));

    // An activation of Button1 that begins while Button1Click runs is dropped whole, also
    // when its click comes after Button1Click has returned (a screen reader's press clicks
    // 100 ms later).
    connect(Button1, &QPushButton::pressed, this,
            [this] { ErrorDisplay::Guard([this] { m_pressedDuringPress = m_pressing; }); });
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (std::exchange(m_pressedDuringPress, false))
            return;
        ErrorDisplay::Guard([this] {
            // down before the error box shows: a press during the box is a press
            const QScopedValueRollback pressing(m_pressing, true);
            Button1Click(Button1);
        });
    });

    if (settings.AsksForAPIKey())
        m_keyless = std::make_unique<ServiceSettings>(settings);
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // the dialog goes over the window: asked once the window is up and the event loop runs
    if (m_keyless) {
        const auto ask = [this] { ErrorDisplay::Guard([this] { AskForAPIKey(); }); };
        QMetaObject::invokeMethod(this, ask, Qt::QueuedConnection);
    }
}

void TForm1::UseSettings(const ServiceSettings &settings)
{
    RESTClient1->SetBaseURL(settings.RequestAddress());
    RESTClient1->SetSecret(ServiceSettings::KeyParameter(), settings.APIKey());
}

void TForm1::AskForAPIKey()
{
    // the window was shown again before the first call came, or closed: a dialog over a
    // closed window would keep the program running
    if (!m_keyless || !isVisible())
        return;
    auto *dialog = new KeyDialog(*m_keyless, this);
    m_keyless.reset();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { ErrorDisplay::Guard([this, dialog] { UseSettings(dialog->Settings()); }); });
    // window-modal, and back at once: no event loop of its own inside this call
    dialog->open();
}

void TForm1::Bind(TLinkControlToField *link, const QString &fieldName, QLineEdit *edit)
{
    link->SetDataSource(BindSourceDB12);
    link->SetFieldName(fieldName);
    link->SetControl(new LineEditControl(edit, edit));
}

void TForm1::Button1Click(QObject *)
{
    RESTRequest1->Execute();
    GetData(Edit1->text());
    GetData(Edit2->text());
}

void TForm1::GetData(const QString &texto)
{
    // one line at a time: each is its own step for the user's undo
    for (const QString &line : FieldLines::Split(texto))
        Memo1->AppendLine(line);
}
