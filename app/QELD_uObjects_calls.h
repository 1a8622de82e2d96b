#pragma once
// The application's call routines (application shell, qeldapp): CallServer,
// CallServerValue and CallServerArgs with their argument types, and SetCallArgs and
// CallWithTrace that CallServerArgs is made of. A broker failure is shown in the message
// dialog by CallServer; CallServerArgs lets EBrokerError pass. The shared reply list
// ReplyList, the trace switch DebugFlag and the trace listing are in the window-free core
// (QELD_uObjects.h). GUI thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kmq {
class TRPCBroker;
}  // namespace kmq

namespace qeld {

// A text a person typed (a signature, look-up text, a code, a description, a recipient
// set by hand): it travels as a literal whatever its first character, so that nothing a
// person types is ever read by the server as a name of its own.
struct TypedText {
    std::string text;
};

// One text parameter of CallServer: a text the program built, where "@name" is a
// reference, or a TypedText, always a literal.
class CallText {
public:
    CallText(std::string text) : m_text(std::move(text)) {}   // NOLINT: implicit on purpose
    CallText(const char* text) : m_text(text ? text : "") {}  // NOLINT
    CallText(TypedText typed) : m_text(std::move(typed.text)), m_typed(true) {}  // NOLINT
    const std::string& text() const { return m_text; }
    bool typed() const { return m_typed; }

private:
    std::string m_text;
    bool m_typed = false;
};

// Calls a remote procedure with texts as parameters ("@name" built by the program is a
// reference; anything else, a lone "@" and every TypedText included, a literal), then one
// list parameter when list is given
// (subscripts "0", "1", ...). The reply goes into result when given (cleared first), else
// into the broker's Results. A broker failure is shown in the message dialog ("Error
// encountered retrieving Morva data." with server, port, procedure and message); after OK
// the line "-1^" + message goes to the top of the broker's Results. Answers whether the
// call completed. Exceptions other than EBrokerError pass.
bool CallServer(kmq::TRPCBroker& broker, const std::string& procedure,
                const std::vector<CallText>& texts, const std::vector<std::string>* list = nullptr,
                std::vector<std::string>* result = nullptr);

// CallServer without list and result list; the first line of Results, or empty.
std::string CallServerValue(kmq::TRPCBroker& broker, const std::string& procedure,
                            const std::vector<CallText>& texts);

// A typed argument of CallServerArgs. Integers of any width, bool, char, floating-point
// values, texts (std::string, string views, string literals, TypedText), character pointers
// and the null pointer convert implicitly; any other type is accepted here and refused by
// SetCallArgs with "Unable to pass parameter type to Broker.".
class CallArg {
public:
    enum class Type { Integer, Boolean, Character, Float, Text, CharPointer, Pointer, Unsupported };

    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, CallArg>)
        CallArg(const T& v) {  // NOLINT: implicit on purpose, like an array of const
        using U = std::remove_cv_t<T>;
        if constexpr (std::is_same_v<U, bool>) {
            m_type = Type::Boolean;
            m_int = v ? 1 : 0;
        } else if constexpr (std::is_same_v<U, char>) {
            m_type = Type::Character;
            m_text.assign(1, v);
        } else if constexpr (std::is_integral_v<U>) {
            m_type = Type::Integer;
            m_int = static_cast<int64_t>(v);
        } else if constexpr (std::is_floating_point_v<U>) {
            m_type = Type::Float;
            m_float = static_cast<double>(v);
        } else if constexpr (std::is_same_v<U, char*> || std::is_same_v<U, const char*>) {
            m_type = Type::CharPointer;
            if (v) m_text = v;
        } else if constexpr (std::is_array_v<U> &&
                             std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>) {
            m_type = Type::Text;  // a string literal is a text
            m_text = std::string(v, strnlen(v, std::extent_v<U>));
        } else if constexpr (std::is_same_v<U, TypedText>) {
            m_type = Type::Text;
            m_text = v.text;
            m_typed = true;
        } else if constexpr (std::is_null_pointer_v<U>) {
            m_type = Type::Pointer;
        } else if constexpr (std::is_pointer_v<U>) {
            m_type = Type::Pointer;
            m_pointerSet = v != nullptr;
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            m_type = Type::Text;
            m_text = std::string(std::string_view(v));
        } else {
            m_type = Type::Unsupported;
        }
    }

    Type type() const { return m_type; }
    int64_t integer() const { return m_int; }
    double floating() const { return m_float; }
    const std::string& text() const { return m_text; }
    bool pointerSet() const { return m_pointerSet; }
    bool typed() const { return m_typed; }  // a TypedText: never a reference

private:
    static size_t strnlen(const char* s, size_t max) {
        size_t n = 0;
        while (n < max && s[n]) ++n;
        return n;
    }

    Type m_type = Type::Unsupported;
    int64_t m_int = 0;
    double m_float = 0;
    std::string m_text;
    bool m_pointerSet = false;
    bool m_typed = false;
};

// Fills the broker's call: clears all parameters, sets RemoteProcedure, then one parameter
// per argument. Throws std::runtime_error "No RPC Name" for an empty name, "Pointer type
// must be nil." for a non-null pointer, "Unable to pass parameter type to Broker." for
// anything else it cannot send. A null pointer clears the parameters set before it.
void SetCallArgs(kmq::TRPCBroker& broker, const std::string& procedure,
                 const std::vector<CallArg>& args);

// Runs the filled call: when the broker is not connected only Results is cleared;
// otherwise Call, traced when DebugFlag is on. EBrokerError passes to the caller.
void CallWithTrace(kmq::TRPCBroker& broker);

// SetCallArgs and CallWithTrace on the process broker under the hourglass cursor. The
// reply is in the broker's Results; EBrokerError passes to the caller.
void CallServerArgs(const std::string& procedure, const std::vector<CallArg>& args);

}  // namespace qeld
