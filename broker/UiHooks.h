#pragma once
// What the broker asks of a user interface, without depending on one. The widgets part of
// the broker (brokerui) fills these in; a console program may leave them empty, and then
// the broker shows nothing and asks no one.

#include <string>

namespace kmq {

struct BrokerUi {
    void (*busyCursor)(bool on) = nullptr;                     // hourglass during a call
    void (*showDebugInfo)(const std::string& text) = nullptr;  // modal "RPCBroker Debug Info"
    bool (*bringAppToFront)() = nullptr;
    void (*messageBox)(const std::string& text) = nullptr;     // plain message box
    void (*showErrorText)(const std::string& text) = nullptr;  // "Error Encountered"
};

BrokerUi& Ui();

}  // namespace kmq
