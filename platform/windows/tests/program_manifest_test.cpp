// The application manifests of both programs as the system reads them: each runs with the
// rights of whoever starts it, names the Windows versions it was made for, and is aware of
// the system's DPI. Read from the built programs next to this test through an activation
// context made from their manifest resource, as the loader makes one when it starts them.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path own_folder() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return fs::path(path).parent_path();
}

// The activation context of `program`'s manifest resource; closed when it goes.
class ManifestContext {
public:
    explicit ManifestContext(const fs::path& program) {
        const std::wstring source = program.wstring();
        ACTCTXW request{};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = source.c_str();
        request.lpResourceName = MAKEINTRESOURCEW(1);  // CREATEPROCESS_MANIFEST_RESOURCE_ID
        context_ = CreateActCtxW(&request);
        error_ = GetLastError();
    }
    ~ManifestContext() {
        if (valid()) ReleaseActCtx(context_);
    }
    ManifestContext(const ManifestContext&) = delete;
    ManifestContext& operator=(const ManifestContext&) = delete;

    bool valid() const { return context_ != INVALID_HANDLE_VALUE; }
    DWORD error() const { return error_; }
    HANDLE get() const { return context_; }

private:
    HANDLE context_;
    DWORD error_;
};

// An entry of the compatibility information as Windows 10 and wine lay it out; the SDK's
// headers here still have the older entry without the last field.
struct CompatibilityElement {
    GUID id;
    ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
    ULONGLONG max_version_tested;
};

struct CompatibilityInformation {
    DWORD count;
    CompatibilityElement elements[8];
};

std::wstring guid_text(const GUID& id) {
    wchar_t text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

struct Program {
    const char* name;
    const wchar_t* file;
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class ProgramManifest : public testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        program = own_folder() / GetParam().file;
        ASSERT_TRUE(fs::exists(program)) << program.string();
        context = std::make_unique<ManifestContext>(program);
        ASSERT_TRUE(context->valid())
            << program.string() << " has no manifest the system can read: error "
            << context->error();
    }

    fs::path program;
    std::unique_ptr<ManifestContext> context;
};

TEST_P(ProgramManifest, RunsAsItsInvokerWithoutUiAccess) {
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxW(0, context->get(), nullptr, RunlevelInformationInActivationContext,
                             &level, sizeof level, &written))
        << GetLastError();
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(level.UiAccess, 0u);
}

TEST_P(ProgramManifest, NamesEveryWindowsFromVistaTo11) {
    CompatibilityInformation info{};
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxW(0, context->get(), nullptr,
                             CompatibilityInformationInActivationContext, &info, sizeof info,
                             &written))
        << GetLastError();
    ASSERT_LE(info.count, std::size(info.elements));
    std::vector<std::wstring> named;
    for (DWORD i = 0; i < info.count; ++i) {
        if (info.elements[i].type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS)
            named.push_back(guid_text(info.elements[i].id));
    }
    std::sort(named.begin(), named.end());
    const std::vector<std::wstring> expected = {
        L"{1F676C76-80E1-4239-95BB-83D0F6D0DA78}",  // 8.1
        L"{35138B9A-5D96-4FBD-8E2D-A2440225F93A}",  // 7
        L"{4A2F28E3-53B9-4441-BA9C-D69D4A4A6E38}",  // 8
        L"{8E0F7A12-BFB3-4FE8-B9A5-48FD50A15A9A}",  // 10 and 11
        L"{E2011457-1546-43C5-A5FE-008DEEE3D3F0}",  // Vista
    };
    EXPECT_EQ(named, expected);
}

TEST_P(ProgramManifest, IsAwareOfTheSystemDpi) {
    wchar_t value[32] = {};
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxSettingsW(0, context->get(), nullptr, L"dpiAware", value, 32, &written))
        << GetLastError();
    EXPECT_STREQ(value, L"true");
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramManifest,
                         testing::Values(Program{"mkgroup", L"mkgroup.exe"},
                                         Program{"zensrv", L"zensrv.exe"}),
                         [](const testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
