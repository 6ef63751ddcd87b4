// Dispatch tables: each member of a control's dispatch interface with its dispid, name, kind
// (method, property get, property put), parameter and result types, and whether the control's type
// library describes it. Members are declared from the control's own member functions:
//
//     method(1, "GetStatus", &CMyCtrl::GetStatus)
//
// Parameter types: std::optional<std::string> (a BSTR; nullopt for an absent string), int16_t
// (short), int32_t (long), bool, Colour. Results: void, the same types, std::string.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/controls/hresult.h"
#include "platform/controls/variant.h"

namespace platform::controls {

// The DISPATCH_ flags of IDispatch::Invoke; a member's kind is one of them.
inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 4;

enum class MemberKind : uint16_t {
    Method = DISPATCH_METHOD,
    PropertyGet = DISPATCH_PROPERTYGET,
    PropertyPut = DISPATCH_PROPERTYPUT,
};

enum class TypeLibrary { Described, NotDescribed };

class Control;

struct DispatchMember {
    DISPID id = 0;
    std::string name;
    MemberKind kind = MemberKind::Method;
    std::vector<VarType> parameters;
    VarType result = VarType::Empty;
    TypeLibrary typeLibrary = TypeLibrary::Described;
    // Called with arguments already converted to `parameters`.
    std::function<Variant(Control&, const std::vector<Variant>&)> call;
};

using DispatchTable = std::vector<DispatchMember>;

namespace detail {

template <class T>
struct Arg;
template <>
struct Arg<std::optional<std::string>> {
    static constexpr VarType type = VarType::String;
    static std::optional<std::string> from(const Variant& v) {
        if (v.isEmpty()) return std::nullopt;
        return v.asString();
    }
};
template <>
struct Arg<int16_t> {
    static constexpr VarType type = VarType::Short;
    static int16_t from(const Variant& v) { return v.asShort(); }
};
template <>
struct Arg<int32_t> {
    static constexpr VarType type = VarType::Long;
    static int32_t from(const Variant& v) { return v.asLong(); }
};
template <>
struct Arg<bool> {
    static constexpr VarType type = VarType::Bool;
    static bool from(const Variant& v) { return v.asBool(); }
};
template <>
struct Arg<Colour> {
    static constexpr VarType type = VarType::Colour;
    static Colour from(const Variant& v) { return v.asColour(); }
};

template <class R>
constexpr VarType resultType() {
    if constexpr (std::is_void_v<R>) return VarType::Empty;
    else if constexpr (std::is_same_v<R, std::string>) return VarType::String;
    else return Arg<R>::type;
}

template <class C, class R, class... A, size_t... I>
Variant callWith(C& control, R (C::*fn)(A...), const std::vector<Variant>& args, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        (control.*fn)(Arg<std::decay_t<A>>::from(args[I])...);
        return Variant();
    } else {
        return Variant((control.*fn)(Arg<std::decay_t<A>>::from(args[I])...));
    }
}

template <class C, class R, class... A>
DispatchMember member(DISPID id, std::string name, MemberKind kind, R (C::*fn)(A...), TypeLibrary typeLibrary) {
    static_assert(std::is_base_of_v<Control, C>, "dispatch members belong to a Control");
    DispatchMember m;
    m.id = id;
    m.name = std::move(name);
    m.kind = kind;
    m.parameters = {Arg<std::decay_t<A>>::type...};
    m.result = resultType<R>();
    m.typeLibrary = typeLibrary;
    m.call = [fn](Control& control, const std::vector<Variant>& args) {
        return callWith(static_cast<C&>(control), fn, args, std::index_sequence_for<A...>{});
    };
    return m;
}

}  // namespace detail

template <class C, class R, class... A>
DispatchMember method(DISPID id, std::string name, R (C::*fn)(A...), TypeLibrary typeLibrary = TypeLibrary::Described) {
    return detail::member(id, std::move(name), MemberKind::Method, fn, typeLibrary);
}

// A property get may take arguments (an indexed or parameterised property); script engines
// call such a member as a method.
template <class C, class R, class... A>
DispatchMember propertyGet(DISPID id, std::string name, R (C::*fn)(A...),
                           TypeLibrary typeLibrary = TypeLibrary::Described) {
    return detail::member(id, std::move(name), MemberKind::PropertyGet, fn, typeLibrary);
}

template <class C, class A>
DispatchMember propertyPut(DISPID id, std::string name, void (C::*fn)(A),
                           TypeLibrary typeLibrary = TypeLibrary::Described) {
    return detail::member(id, std::move(name), MemberKind::PropertyPut, fn, typeLibrary);
}

}  // namespace platform::controls
