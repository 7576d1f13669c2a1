#pragma once
// One row of a command table: what the user types into the two fields,
// the button pressed, the text edit 1011 shows afterwards and the boxes.

#include "tests/window/WindowTestSupport.h"

#include <optional>

namespace window_testing {

struct CommandCase {
    const char* name;
    std::optional<std::string> one;  // nullopt: the field is never focused (keeps its prompt)
    std::optional<std::string> two;
    int button;
    std::string result;  // edit 1011 afterwards
    std::vector<Box> boxes;
};

class CommandTableTest : public WindowTest, public ::testing::WithParamInterface<CommandCase> {
protected:
    void RunCase()
    {
        const CommandCase& c = GetParam();
        std::vector<Action> script;
        if (c.one) script = Enter(IDC_MATRIX_ONE, *c.one);
        if (c.two)
            for (Action& a : Enter(IDC_MATRIX_TWO, *c.two)) script.push_back(std::move(a));
        script.push_back(Click(c.button));
        RunWindow(std::move(script));
        EXPECT_EQ(Text(IDC_RESULT), c.result);
        EXPECT_EQ(Boxes(), c.boxes);
        // The operands stay in their fields as typed.
        if (c.one) {
            EXPECT_EQ(Text(IDC_MATRIX_ONE), *c.one);
        }
        if (c.two) {
            EXPECT_EQ(Text(IDC_MATRIX_TWO), *c.two);
        }
    }
};

inline std::string CaseName(const ::testing::TestParamInfo<CommandCase>& p)
{
    return p.param.name;
}

}  // namespace window_testing
