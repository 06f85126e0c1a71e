// Whether the GL that WebKit's compositor would draw with runs on a GPU. On a
// machine without one, Mesa draws in software (llvmpipe), where compositing
// every frame of three windows costs far more than WebKit's CPU path.
#pragma once

#include <functional>
#include <string_view>
#include <thread>

namespace tavik::shell {

// Whether a GL_RENDERER string names a software rasteriser.
bool software_renderer(std::string_view renderer);

// Looks at the GL on a thread of its own (loading a GL driver takes a fifth
// of a second) and answers once, on that thread, whether it is a GPU's. A
// machine without a render node (/dev/dri/renderD*) has no GPU to look at:
// the answer is false at once. Destroying the probe waits for the look.
class GlProbe {
 public:
  explicit GlProbe(std::function<void(bool hardware)> answer);
  ~GlProbe();
  GlProbe(const GlProbe&) = delete;
  GlProbe& operator=(const GlProbe&) = delete;

 private:
  std::jthread thread_;
};

}  // namespace tavik::shell
