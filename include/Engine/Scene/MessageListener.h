// Receives the texts that unit scripts send with Proxy:SendMessage. The Lua proxy of the
// units keeps a list of listeners (its MessageListener is this interface); scene modifiers
// that scripts may stop and restart implement it.
#pragma once

#include <string>

class IMessageListener
{
public:
    virtual void OnMessage(const std::string& message) = 0;

protected:
    ~IMessageListener() = default;
};
