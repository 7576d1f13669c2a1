#pragma once
// Drives the calculator window through the headless host as a user would:
// a script of actions, then the window runs until the script is used up.

#include "platform/headless/HeadlessHost.h"
#include "res/ResourceIds.h"
#include "ui/CalculatorDlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace window_testing {

using namespace headless;

constexpr const char* kWindowCaption = "信息提示";

// A message box as the tests expect it; owner 0 means none.
struct Box {
    std::string caption;
    std::string text;
    int owner;

    friend bool operator==(const Box&, const Box&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Box& b)
    {
        return os << "{" << b.caption << ", \"" << b.text << "\", owner " << b.owner << "}";
    }
};

inline Box WindowBox(const std::string& text)
{
    return {kWindowCaption, text, IDD_CALCULATOR_DIALOG};
}
inline Box OwnerlessBox(const std::string& caption, const std::string& text)
{
    return {caption, text, 0};
}

class WindowTest : public ::testing::Test {
protected:
    // Runs a fresh calculator window over the actions; returns its end code.
    int RunWindow(std::vector<Action> actions)
    {
        host.Script(std::move(actions));
        CCalculatorDlg dlg;
        return dlg.DoModal();
    }

    // Focus an input field (its first focus clears it) and paste text.
    static std::vector<Action> Enter(int editId, const std::string& text)
    {
        std::vector<Action> a{Focus(editId)};
        if (!text.empty()) a.push_back(Paste(text));
        return a;
    }

    static std::vector<Action> Join(std::vector<std::vector<Action>> parts)
    {
        std::vector<Action> all;
        for (auto& part : parts)
            for (auto& a : part) all.push_back(std::move(a));
        return all;
    }

    std::string Text(int id) const { return host.Text(IDD_CALCULATOR_DIALOG, id).str(); }
    const WindowState& Window() const { return *host.Window(IDD_CALCULATOR_DIALOG); }

    std::vector<Box> Boxes() const
    {
        std::vector<Box> boxes;
        for (const RecordedMessageBox& b : host.MessageBoxes())
            boxes.push_back({b.caption.str(), b.text.str(), b.ownerTemplate});
        return boxes;
    }

    HeadlessHost host;
};

}  // namespace window_testing
