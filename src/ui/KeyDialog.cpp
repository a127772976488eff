// SPDX-License-Identifier: MIT

#include "KeyDialog.h"

#include "ErrorDisplay.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A paragraph of the dialog: plain text that wraps, selectable by mouse only, so that it
// takes no place in the tab order; nothing in it opens a browser.
QLabel *paragraph(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Works on its own copy of the settings, so the caller's object is unchanged and the saved key is
// read back through Settings(). The widgets are children of the dialog and go with it.
KeyDialog::KeyDialog(const ServiceSettings &settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setWindowTitle(QStringLiteral("OpenWeatherMap API key"));
    const QString purpose = QStringLiteral("The OpenWeatherMap weather service needs an API key with every request, "
                                           "and none is configured.");
    // Lets a screen reader tell the purpose of the dialog, which otherwise stands only in a label
    // that never takes the focus.
    setAccessibleDescription(purpose);

    auto *purposeText = paragraph(purpose, this);
    auto *whereText = paragraph(QStringLiteral("Get one on the \"API keys\" page of an OpenWeatherMap account:"), this);
    auto *address = paragraph(KeysPage(), this);
    address->setObjectName(QStringLiteral("address"));
    auto *fileText =
        paragraph(QStringLiteral("Save keeps it in %1.").arg(QDir::toNativeSeparators(m_settings.FilePath())), this);
    // wide enough for the paragraphs to read as lines, not as a narrow column
    purposeText->setMinimumWidth(purposeText->fontMetrics().averageCharWidth() * 60);

    auto *keyLabel = new QLabel(QStringLiteral("&API key:"), this);
    keyLabel->setTextFormat(Qt::PlainText);
    m_key = new QLineEdit(this);
    m_key->setObjectName(QStringLiteral("key"));
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setAccessibleName(QStringLiteral("API key"));
    // The buddy makes the label's "&" work: its shortcut moves the focus to the key box.
    keyLabel->setBuddy(m_key);
    auto *show = new QCheckBox(QStringLiteral("S&how"), this);
    show->setObjectName(QStringLiteral("show"));
    show->setAccessibleName(QStringLiteral("Show the API key"));

    m_save = new QPushButton(QStringLiteral("&Save"), this);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setAccessibleName(QStringLiteral("Save"));
    // As the default button, Save is what Enter in the key box presses; while it is disabled,
    // Enter there does nothing.
    m_save->setDefault(true);
    // The box starts empty, and textChanged comes only with a change, so the first state has to be
    // set by hand.
    m_save->setEnabled(false);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));

    // The two rows are made without a parent; addLayout below hands them to the dialog's main
    // layout, which then owns them.
    auto *keyRow = new QHBoxLayout;
    keyRow->addWidget(keyLabel);
    keyRow->addWidget(m_key, 1);
    keyRow->addWidget(show);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_save);
    buttonRow->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(purposeText);
    layout->addWidget(whereText);
    layout->addWidget(address);
    layout->addWidget(fileText);
    layout->addLayout(keyRow);
    layout->addLayout(buttonRow);
    // Tab goes from the key to "Show", Save and Cancel. The order is set after the layouts have
    // been filled, when all four widgets are in the same window.
    setTabOrder(m_key, show);
    setTabOrder(show, m_save);
    setTabOrder(m_save, cancel);
    m_key->setFocus();

    // Save is enabled only while the key has something besides blanks; the trimmed text serves
    // this test alone, and the box keeps what was typed.
    connect(m_key, &QLineEdit::textChanged, this, [this](const QString &key) {
        ErrorDisplay::Guard([this, &key] { m_save->setEnabled(!key.trimmed().isEmpty()); });
    });
    connect(show, &QCheckBox::toggled, this, [this](bool shown) {
        // Only the display changes: the text and the state of Save stay as they are.
        ErrorDisplay::Guard([this, shown] { m_key->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    });
    // Save throws when the file cannot be written, so it must run inside Guard, which shows the
    // error instead of letting it unwind through Qt's signal code.
    connect(m_save, &QPushButton::clicked, this, [this] { ErrorDisplay::Guard([this] { Save(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The order matters: accept is reached only when SaveAPIKey has returned, so an accepted dialog
// means that the key is in the file and in m_settings.
void KeyDialog::Save()
{
    // a failure throws: the error box says why, and the dialog stays as it is
    m_settings.SaveAPIKey(m_key->text());
    accept();
}
