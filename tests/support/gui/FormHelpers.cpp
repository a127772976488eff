// SPDX-License-Identifier: MIT

#include "FormHelpers.h"

#include "HttpTestServer.h"
#include "ServiceSettings.h"
#include "Unit1.h"

std::unique_ptr<TForm1> showFormFor(const HttpTestServer &server)
{
    // the form reads its settings when it is made
    qputenv("TIEMPO_BASE_URL", server.url().toUtf8());
    qputenv("TIEMPO_API_KEY", "k3y");
    auto form = std::make_unique<TForm1>(ServiceSettings::Load());
    form->show();
    return form;
}
