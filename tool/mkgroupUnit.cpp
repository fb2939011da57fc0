/*
 * Builds the creation form around the window and the parts it is handed. It binds three window
 * events to the form's methods, each wrapped so that an error it raises appears in a message box.
 */
#include "tool/mkgroupUnit.h"

#include "tool/application_errors.h"

namespace zendra {

Tmkgroupfrm::Tmkgroupfrm(platform::MkgroupWindow& window, Taddokfrm& addokfrm,
                         platform::ToolApplication& application,
                         std::unique_ptr<platform::HttpClient> IdHTTP1,
                         platform::AdapterQuery& adapters, RandomGenerator& random)
    : window_(window),
      addokfrm_(addokfrm),
      application_(application),
      IdHTTP1_(std::move(IdHTTP1)),
      adapters_(adapters),
      random_(random) {
    // This one error display is shared by all three bindings.
    auto show = [this](std::u16string_view text) { window_.show_message(text); };
    window_.bind({
        .Edit2Enter = guarded([this] { Edit2Enter(); }, show),
        .Edit2Exit = guarded([this] { Edit2Exit(); }, show),
        .Button1Click = guarded([this] { Button1Click(); }, show),
    });
}

void Tmkgroupfrm::Edit2Enter() {}

void Tmkgroupfrm::Edit2Exit() {}

}  // namespace zendra
