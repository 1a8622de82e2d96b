#pragma once
// The names of the two Qt properties through which a control asks for field help (F1,
// "What's this?"). Every window library sets them and the help viewer reads them, from a
// control up to its window; they live here, in the lowest library, so that every layer can
// name them. No Qt.
//
// - kHelpContextProperty: an int, the control's help context number. In the application's
//   windows the number of a help page (qeld::SetHelpContext gives the property and the
//   page's "What's this?" text together); the broker's and the sign-on windows keep their
//   own numbers, which are not pages of the application's help.
// - kHelpTaskProperty: a text, the stable name of a help task ("signing-on",
//   "verify-code", ...; qeld::HelpTaskName). A window outside the application's libraries
//   names its task this way. How the two are read: qeld::HelpPageFor.

namespace kmq {

inline constexpr const char* kHelpContextProperty = "helpContext";
inline constexpr const char* kHelpTaskProperty = "helpTask";

}  // namespace kmq
