// SPDX-License-Identifier: MIT

#pragma once

#include "ServiceSettings.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

// Asks for the OpenWeatherMap API key when none is configured: says what it is for and
// where to get one, takes it (hidden unless "Show" is checked) and saves it to the
// settings file. Accepted once the key is saved; a save that fails shows the error box and
// leaves the dialog open with the key, to try again or cancel. Cancel, Escape and closing
// it change nothing.
class KeyDialog : public QDialog
{
    Q_OBJECT
public:
    // settings: what Load read, without a key; the key is saved to their file.
    explicit KeyDialog(const ServiceSettings &settings, QWidget *parent = nullptr);

    // The settings with the saved key, once accepted.
    const ServiceSettings &Settings() const { return m_settings; }

    // The address of an OpenWeatherMap account's "API keys" page.
    static QString KeysPage() { return QStringLiteral("https://home.openweathermap.org/api_keys"); }

private:
    void Save();

    ServiceSettings m_settings;
    QLineEdit *m_key = nullptr;
    QPushButton *m_save = nullptr;
};
