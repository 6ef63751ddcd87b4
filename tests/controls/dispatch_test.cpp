// Variant conversions and dispatch through a control's table.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/controls/control.h"
#include "platform/controls/dispatch.h"
#include "platform/controls/guid.h"
#include "platform/controls/variant.h"

namespace pc = platform::controls;

namespace {

// Each case checks the result code; the converted value is compared only when the conversion
// succeeded.
TEST(Variant, ConvertsAsVariantChangeTypeDoes) {
    struct Case {
        pc::Variant in;
        pc::VarType to;
        pc::HRESULT result;
        pc::Variant out;
    };
    // True becomes "-1"; blanks around a number are ignored, while trailing letters or an empty
    // string are a type mismatch. Values out of range overflow, for example 40000 as Short (above
    // 32767) or -1 as Colour. An empty Variant becomes 0 as Long but stays empty as String.
    const Case cases[] = {
        {pc::Variant(int32_t{42}), pc::VarType::String, pc::S_OK, pc::Variant("42")},
        {pc::Variant(true), pc::VarType::String, pc::S_OK, pc::Variant("-1")},
        {pc::Variant(" 17 "), pc::VarType::Long, pc::S_OK, pc::Variant(int32_t{17})},
        {pc::Variant("-5"), pc::VarType::Short, pc::S_OK, pc::Variant(int16_t{-5})},
        {pc::Variant("12abc"), pc::VarType::Long, pc::DISP_E_TYPEMISMATCH, {}},
        {pc::Variant(""), pc::VarType::Long, pc::DISP_E_TYPEMISMATCH, {}},
        {pc::Variant("99999999999"), pc::VarType::Long, pc::DISP_E_OVERFLOW, {}},
        {pc::Variant(int32_t{40000}), pc::VarType::Short, pc::DISP_E_OVERFLOW, {}},
        {pc::Variant(int32_t{-1}), pc::VarType::Colour, pc::DISP_E_OVERFLOW, {}},
        {pc::Variant(), pc::VarType::Long, pc::S_OK, pc::Variant(int32_t{0})},
        {pc::Variant(), pc::VarType::String, pc::S_OK, pc::Variant()},  // the absent string
        {pc::Variant(int32_t{0}), pc::VarType::Bool, pc::S_OK, pc::Variant(false)},
    };
    for (const Case& c : cases) {
        // The trace names both types, so a failing case can be told from the others.
        SCOPED_TRACE(pc::varTypeName(c.in.type()) + std::string(" -> ") + pc::varTypeName(c.to));
        pc::Variant out;
        EXPECT_EQ(pc::changeType(c.in, c.to, out), c.result);
        if (c.result == pc::S_OK) {
            EXPECT_EQ(out, c.out);
        }
    }
}

TEST(Guid, ParsesAndFormatsTheRegistryForm) {
    // guidLiteral is usable in a constant expression, so the literal is parsed at compile time.
    constexpr pc::Guid literal = pc::guidLiteral("{841736FB-0A9B-42AA-A93B-2F2815B0C7D0}");
    EXPECT_EQ(pc::formatGuid(literal), "{841736FB-0A9B-42AA-A93B-2F2815B0C7D0}");
    // Parsing accepts lowercase digits without braces and gives the same value as the braced
    // literal.
    EXPECT_EQ(pc::parseGuid("841736fb-0a9b-42aa-a93b-2f2815b0c7d0"), literal);
    // Rejected: empty text, a missing closing brace, a missing hyphen and a non-hexadecimal digit.
    for (const char* bad : {"", "{841736FB-0A9B-42AA-A93B-2F2815B0C7D0", "{841736FB-0A9B-42AA-A93B2F2815B0C7D0}",
                            "{841736FB-0A9B-42AA-A93B-2F2815B0C7DG}"})
        EXPECT_FALSE(pc::parseGuid(bad)) << bad;
}

class SampleControl : public pc::Control {
public:
    int16_t Add(int16_t a, int32_t b) { return static_cast<int16_t>(a + b); }
    // An empty Variant arrives as nullopt, which the dispatch cases rely on for "(absent)".
    std::string Echo(std::optional<std::string> text) { return text ? "[" + *text + "]" : "(absent)"; }
    // The exception stops at the dispatch layer, and invoke reports it as DISP_E_EXCEPTION.
    void Fail() { throw std::runtime_error("inside the control"); }
    int32_t GetLevel() { return level_; }
    void PutLevel(int32_t level) { level_ = level; }
    std::string GetItem(std::optional<std::string> key) { return "item " + key.value_or("?"); }

    const pc::DispatchTable& dispatchTable() const override {
        using C = SampleControl;
        // Built on the first call and shared by every instance. Dispid 4 appears twice, once as
        // get and once as put, so a lookup needs both the dispid and the member kind.
        static const pc::DispatchTable table = {
            pc::method(1, "Add", &C::Add),
            pc::method(2, "Echo", &C::Echo),
            pc::method(3, "Fail", &C::Fail, pc::TypeLibrary::NotDescribed),
            pc::propertyGet(4, "Level", &C::GetLevel),
            pc::propertyPut(4, "Level", &C::PutLevel),
            pc::propertyGet(5, "Item", &C::GetItem),
        };
        return table;
    }

private:
    int32_t level_ = 0;
};

TEST(Dispatch, InvokesByDispidWithConvertedArguments) {
    // Created with new and released below: one addRef plus two releases reach 0, so the object
    // starts with one reference.
    auto* control = new SampleControl;
    pc::DISPID id = 0;
    // Name lookup ignores case: "aDD" finds Add.
    ASSERT_EQ(control->getIDsOfNames("aDD", id), pc::S_OK);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(control->getIDsOfNames("Missing", id), pc::DISP_E_UNKNOWNNAME);

    struct Case {
        pc::DISPID id;
        uint16_t flags;
        std::vector<pc::Variant> args;
        pc::HRESULT result;
        pc::Variant value;
    };
    // "2" is converted to Short; one argument instead of two is a wrong count; "x" is a mismatch;
    // 70000 does not fit in int16_t. The property put comes before the get, so the order of the
    // cases matters. A method call on the property-only dispid 4 is not found.
    const Case cases[] = {
        {1, pc::DISPATCH_METHOD, {pc::Variant("2"), pc::Variant(int32_t{3})}, pc::S_OK, pc::Variant(int16_t{5})},
        {1, pc::DISPATCH_METHOD, {pc::Variant(int32_t{2})}, pc::DISP_E_BADPARAMCOUNT, {}},
        {1, pc::DISPATCH_METHOD, {pc::Variant("x"), pc::Variant(int32_t{3})}, pc::DISP_E_TYPEMISMATCH, {}},
        {1, pc::DISPATCH_METHOD, {pc::Variant(int32_t{70000}), pc::Variant(int32_t{3})}, pc::DISP_E_OVERFLOW, {}},
        {2, pc::DISPATCH_METHOD, {pc::Variant(int32_t{7})}, pc::S_OK, pc::Variant("[7]")},
        {2, pc::DISPATCH_METHOD, {pc::Variant()}, pc::S_OK, pc::Variant("(absent)")},
        {3, pc::DISPATCH_METHOD, {}, pc::DISP_E_EXCEPTION, {}},
        {4, pc::DISPATCH_PROPERTYPUT, {pc::Variant(int32_t{9})}, pc::S_OK, {}},
        {4, pc::DISPATCH_PROPERTYGET, {}, pc::S_OK, pc::Variant(int32_t{9})},
        {4, pc::DISPATCH_METHOD, {}, pc::DISP_E_MEMBERNOTFOUND, {}},
        // A property get with an argument, as a script engine calls it: method or property get.
        {5, pc::DISPATCH_PROPERTYGET, {pc::Variant("a")}, pc::S_OK, pc::Variant("item a")},
        {5, pc::DISPATCH_METHOD | pc::DISPATCH_PROPERTYGET, {pc::Variant("b")}, pc::S_OK, pc::Variant("item b")},
        {5, pc::DISPATCH_PROPERTYGET, {}, pc::DISP_E_BADPARAMCOUNT, {}},
        {99, pc::DISPATCH_METHOD, {}, pc::DISP_E_MEMBERNOTFOUND, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        pc::Variant value;
        EXPECT_EQ(control->invoke(c.id, c.flags, c.args, &value), c.result);
        if (c.result == pc::S_OK) {
            EXPECT_EQ(value, c.value);
        }
    }
    EXPECT_TRUE(control->hasMember(4, pc::MemberKind::PropertyGet));
    EXPECT_FALSE(control->hasMember(4, pc::MemberKind::Method));

    // Read before the last release; after it the count must be one lower, so the live control held
    // one lock on the module.
    const long live = pc::moduleLockCount();
    control->addRef();
    EXPECT_EQ(control->release(), 1u);
    EXPECT_EQ(control->release(), 0u);
    EXPECT_EQ(pc::moduleLockCount(), live - 1);
}

}  // namespace
