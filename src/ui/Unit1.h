// SPDX-License-Identifier: MIT

#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class TButton;
class TMemo;
class TRESTClient;
class TRESTRequest;
class TRESTResponse;
class TRESTResponseDataSetAdapter;
class TFDMemTable;
class TBindSourceDB;
class TBindingsList;
class TLinkControlToField;
class LineEditControl;
class QShowEvent;
class ServiceSettings;

namespace Ui {
class TForm1;
}

// The program's one window: the start button, the "weather" and "main" fields, the
// results area, and the components that fetch the reply and bind it to the fields.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    // The client goes to the service that settings name. Settings that ask for an API key
    // (ServiceSettings::AsksForAPIKey) open the KeyDialog over the window once it shows.
    explicit TForm1(const ServiceSettings &settings, QWidget *parent = nullptr);
    ~TForm1() override;

    // Component fields, owned by the form.
    TRESTClient *RESTClient1 = nullptr;
    TRESTRequest *RESTRequest1 = nullptr;
    TRESTResponse *RESTResponse1 = nullptr;
    TButton *Button1 = nullptr;
    TRESTResponseDataSetAdapter *RESTResponseDataSetAdapter1 = nullptr;
    TFDMemTable *FDMemTable1 = nullptr;
    TBindSourceDB *BindSourceDB12 = nullptr;
    TBindingsList *BindingsList1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    TLinkControlToField *LinkControlToField4 = nullptr;
    TLinkControlToField *LinkControlToField2 = nullptr;
    TMemo *Memo1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;

    // The start action: fetch a reply, then flatten "weather" and "main" into Memo1.
    void Button1Click(QObject *sender);
    // Appends the key=value lines of one field text (FieldLines::Split) to Memo1.
    void GetData(const QString &texto);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Bind(TLinkControlToField *link, const QString &fieldName, QLineEdit *edit);
    // The service address and the key for the client's next request.
    void UseSettings(const ServiceSettings &settings);
    void AskForAPIKey();

    std::unique_ptr<Ui::TForm1> m_ui;
    // the settings to ask a key for once the window shows; none when there is a key, or
    // once the dialog is open
    std::unique_ptr<ServiceSettings> m_keyless;
    bool m_pressing = false;           // Button1Click runs
    bool m_pressedDuringPress = false; // the button's last press came while one ran
};

extern TForm1 *Form1;
