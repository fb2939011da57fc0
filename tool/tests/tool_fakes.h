// Stand-ins for the tool's platform parts, for tests of its logic.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "platform/adapters.h"
#include "platform/tool_ui.h"
#include "tool/random_generator.h"

namespace zendra::testing_fakes {

// Hands out the records it holds, or fails with `result`. Texts are UTF-8.
class FakeAdapterQuery final : public platform::AdapterQuery {
public:
    // Copied into the caller's vector only while result is 0.
    std::vector<platform::AdapterRecord> records;
    // Zero means success; any other value is returned as the error code, and the caller's vector
    // is left untouched.
    std::uint32_t result = 0;
    // Holds the size from the latest call, so tests can check what buffer size the caller asked
    // for.
    std::uint32_t asked_buffer_size = 0;

    std::uint32_t get_adapters_info(std::vector<platform::AdapterRecord>& out,
                                    std::uint32_t buffer_size) override {
        asked_buffer_size = buffer_size;
        if (result == 0) out = records;
        return result;
    }
    std::u16string error_text(std::uint32_t code) override {
        // Gives a text built from the code and ending in ". \r\n", so tests can see whether
        // callers keep or strip that ending.
        return u"Text of " + to_u16(code) + u". \r\n";
    }
    // Treats the bytes as UTF-8, so tests can write adapter texts in plain UTF-8.
    std::u16string from_ansi(std::string_view bytes) override { return utf8_to_utf16(bytes); }
};

// One adapter record with the given address chain (address, mask pairs).
inline platform::AdapterRecord adapter_with(
    std::vector<std::pair<std::string, std::string>> addresses) {
    platform::AdapterRecord record;
    record.name = "eth";
    for (auto& [address, mask] : addresses) record.addresses.push_back({address, mask});
    record.gateways.push_back({"0.0.0.0", "0.0.0.0"});
    return record;
}

// Draws scripted numbers in order (after them, 0) and records every range asked for.
class ScriptedRandom final : public RandomGenerator {
public:
    // Used front first; once empty, every further draw returns 0.
    std::deque<std::uint32_t> draws;
    std::vector<std::uint32_t> ranges;
    int randomize_calls = 0;

    void randomize() override { ++randomize_calls; }
    // The range is recorded before the draw, so ranges also counts the calls made after the script
    // runs out. For example, with draws {3}, random(10) then random(20) return 3 then 0, and
    // ranges becomes {10, 20}.
    std::uint32_t random(std::uint32_t range) override {
        ranges.push_back(range);
        if (draws.empty()) return 0;
        const std::uint32_t value = draws.front();
        draws.pop_front();
        return value;
    }
};

// Draws `value_of(range)` for every range.
class RuleRandom final : public RandomGenerator {
public:
    // value_of turns each requested range into the draw; for example, a rule returning range - 1
    // always picks the highest value in range.
    explicit RuleRandom(std::function<std::uint32_t(std::uint32_t)> value_of)
        : value_of_(std::move(value_of)) {}
    void randomize() override {}
    std::uint32_t random(std::uint32_t range) override { return value_of_(range); }

private:
    std::function<std::uint32_t(std::uint32_t)> value_of_;
};

class FakeMkgroupWindow final : public platform::MkgroupWindow {
public:
    Handlers handlers;
    std::map<platform::MkgroupField, std::u16string> texts{
        {platform::MkgroupField::Edit6, u"255.255.255.0"}};
    std::vector<std::u16string> messages;
    // What happened, in order: "show", "message", "begin request", "end request".
    std::vector<std::string> events;
    // What end_request reports: the window was closed while the request ran.
    bool closed_during_request = false;

    void bind(Handlers h) override { handlers = std::move(h); }
    // Looks the field up without inserting, so reading a field never adds it to texts.
    std::u16string text(platform::MkgroupField field) const override {
        const auto it = texts.find(field);
        return it == texts.end() ? std::u16string() : it->second;
    }
    void set_text(platform::MkgroupField field, std::u16string_view text) override {
        texts[field] = text;
    }
    void set_focus(platform::MkgroupField) override {}
    void show_message(std::u16string_view text) override {
        messages.emplace_back(text);
        events.push_back("message");
    }
    void show() override { events.push_back("show"); }
    void begin_request() override { events.push_back("begin request"); }
    // Returning closed_during_request lets a test make the window look closed while a request was
    // running.
    bool end_request() override {
        events.push_back("end request");
        return closed_during_request;
    }
};

class FakeSuccessWindow final : public platform::SuccessWindow {
public:
    Handlers handlers;
    std::map<platform::SuccessField, std::u16string> texts;
    std::vector<std::u16string> lines;
    std::vector<std::u16string> messages;
    int select_all_calls = 0;
    int shown = 0;

    void bind(Handlers h) override { handlers = std::move(h); }
    std::u16string text(platform::SuccessField field) const override {
        const auto it = texts.find(field);
        return it == texts.end() ? std::u16string() : it->second;
    }
    void set_text(platform::SuccessField field, std::u16string_view text) override {
        texts[field] = text;
    }
    // Hands back whatever set_memo_lines last stored, whole.
    std::vector<std::u16string> memo_lines() const override { return lines; }
    void set_memo_lines(const std::vector<std::u16string>& l) override { lines = l; }
    void select_all_memo() override { ++select_all_calls; }
    void show_message(std::u16string_view text) override { messages.emplace_back(text); }
    // Only counts the call and returns at once, so code after a modal show runs straight on in
    // tests.
    void show_modal() override { ++shown; }
};

class FakeClipboard final : public platform::Clipboard {
public:
    std::vector<std::u16string> texts;
    void set_text(std::u16string_view text) override { texts.emplace_back(text); }
};

// Runs posted tasks when `run` is called, as the event loop would once it starts.
class FakeApplication final : public platform::ToolApplication {
public:
    std::vector<std::function<void()>> posted;
    int terminate_calls = 0;
    std::function<void()> on_run;

    // Runs the posted tasks in the order they were posted, then on_run if it is set, and always
    // returns 0.
    int run() override {
        for (auto& task : posted) task();
        if (on_run) on_run();
        return 0;
    }
    // Only counted; it neither stops run nor drops the posted tasks.
    void terminate() override { ++terminate_calls; }
    void post(std::function<void()> task) override { posted.push_back(std::move(task)); }
};

}  // namespace zendra::testing_fakes
