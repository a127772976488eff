// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// Hides the API key in any text that shows a request address (an error message), for
// the key must never be shown. The name of the query parameter that carries it comes
// from whoever composes the address.
namespace KeyMask {

// text with the value of each parameter named parameter (the name in any ASCII case,
// after "?", "&" or ";") replaced by "***". A value ends at "&", ";", "#" or the end of
// the text, or where key (as given or percent-encoded) ends when the value starts with
// it; an empty value stays empty. Nothing else changes, even where it reads as key. An
// empty parameter name masks nothing.
QString Apply(const QString &text, const QString &parameter, const QString &key);

} // namespace KeyMask
