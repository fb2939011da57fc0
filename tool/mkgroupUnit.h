// The creation window: the user enters a new network's name, password, management e-mail
// address and password, and its address range, which the window proposes while it is
// created; the create button registers the network.
#pragma once

#include <memory>

#include "platform/adapters.h"
#include "platform/http_client.h"
#include "platform/tool_ui.h"
#include "tool/mkgroupsuccess.h"

namespace zendra {

class RandomGenerator;

class Tmkgroupfrm {
public:
    // `IdHTTP1` is the window's HTTP component, kept for the whole run (its cookies carry
    // over from one press to the next). `adapters` and `random` serve the proposal.
    // Binds the window's handlers; every error they raise is shown in a message box.
    Tmkgroupfrm(platform::MkgroupWindow& window, Taddokfrm& addokfrm,
                platform::ToolApplication& application,
                std::unique_ptr<platform::HttpClient> IdHTTP1, platform::AdapterQuery& adapters,
                RandomGenerator& random);
    Tmkgroupfrm(const Tmkgroupfrm&) = delete;
    Tmkgroupfrm& operator=(const Tmkgroupfrm&) = delete;

    // The window is created: proposes a free address range in Edit5. A failure of the
    // adapter snapshot leaves Edit5 empty and propagates to the caller.
    void FormCreate();
    // Edit2 receives or loses the focus: nothing happens.
    void Edit2Enter();
    void Edit2Exit();
    // The create button (tool/create_action.cpp).
    void Button1Click();

private:
    platform::MkgroupWindow& window_;
    Taddokfrm& addokfrm_;
    platform::ToolApplication& application_;
    std::unique_ptr<platform::HttpClient> IdHTTP1_;
    platform::AdapterQuery& adapters_;
    RandomGenerator& random_;
    // Set while the create action runs, so that a second press meanwhile can be refused.
    bool creating_ = false;
};

}  // namespace zendra
