// SPDX-License-Identifier: MIT

#include "Unit1.h"

#include "BusyCursor.h"
#include "ErrorDisplay.h"
#include "LineEditControl.h"
#include "RequestWait.h"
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

#include <QLabel>
#include <QLineEdit>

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

TForm1::TForm1(QWidget *parent)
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
    setWindowIcon(QIcon(QStringLiteral(":/tiempo/tiempo.png")));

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
    const ServiceSettings settings = ServiceSettings::Load();
    RESTClient1->SetBaseURL(settings.RequestAddress());
    RESTClient1->SetSecret(QStringLiteral("APPID"), settings.APIKey());
    RESTRequest1->SetClient(RESTClient1);
    RESTRequest1->SetResponse(RESTResponse1);
    RESTResponseDataSetAdapter1->SetResponse(RESTResponse1);
    RESTResponseDataSetAdapter1->SetDataset(FDMemTable1);
    BindSourceDB12->SetDataSet(FDMemTable1);
    Bind(LinkControlToField4, QStringLiteral("main"), Edit2);
    Bind(LinkControlToField2, QStringLiteral("weather"), Edit1);

    // while a press waits for its reply the window shows it is busy
    RESTRequest1->SetWaitListener(new BusyCursor(this));

    // A click ends the activation that began with the last press (TButton's activations
    // never overlap): one that began while a press waited is dropped whole, also when its
    // click comes after the wait (a screen reader's press clicks 100 ms later, or at once
    // when another press begins before that).
    connect(Button1, &QPushButton::pressed, this,
            [this] { ErrorDisplay::Guard([this] { m_pressedWhileWaiting = RequestWait::IsWaiting(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (std::exchange(m_pressedWhileWaiting, false))
            return;
        ErrorDisplay::Guard([this] { Button1Click(Button1); });
    });
}

TForm1::~TForm1() = default;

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
    // One pass: drop the strip set and blanks, cut at commas, turn colons into '='.
    // A text left empty after the drop yields no line; otherwise commas + 1 lines.
    QString line;
    bool keptAny = false;
    for (const QChar c : texto) {
        switch (c.unicode()) {
        case u'{':
        case u'}':
        case u'[':
        case u']':
        case u'"':
        case u' ': break;
        case u',':
            Memo1->AppendLine(line);
            line.clear();
            keptAny = true;
            break;
        case u':':
            line += u'=';
            keptAny = true;
            break;
        default:
            line += c;
            keptAny = true;
            break;
        }
    }
    if (keptAny)
        Memo1->AppendLine(line);
}
