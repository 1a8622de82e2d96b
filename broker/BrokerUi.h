#pragma once
// Connects the broker's UI hooks (busy cursor, debug window, message boxes, bringing the
// application to the front) to Qt Widgets. Call once after the QApplication exists.

namespace kmq {

void InstallBrokerUi();

}  // namespace kmq
