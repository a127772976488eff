// SPDX-License-Identifier: MIT

#pragma once

// Told by TRESTResponse, synchronously and in registration order, when a stored reply
// changed it. An exception thrown here leaves TRESTRequest::Execute.
class IRESTResponseListener
{
public:
    virtual ~IRESTResponseListener() = default;
    virtual void PropertyValueChanged() = 0;
    virtual void JSONValueChanged() = 0;
};
