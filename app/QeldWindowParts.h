#pragma once
// Window parts the patient window and the review windows share.

class QFrame;
class QWidget;

namespace qeld {

// A navy band with white text (the windows' top bar and left band), named `name`.
QFrame* NavyBand(QWidget* parent, const char* name);

}  // namespace qeld
