/*
 * Works out on a worker thread whether GL would be drawn by a GPU and hands the caller's callback
 * one bool. The thread looks for a render node, reads the renderer's name from a throwaway EGL
 * context and matches it against known software rasterisers. If no context can be made current the
 * name stays empty, which counts as software.
 */
#include "shell/gl_probe.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace tavik::shell {

namespace {

// With the error_code overload a missing or unreadable /dev/dri gives an empty range, so the
// result is false, not an exception.
bool has_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

// The GL_RENDERER of a GLES context on the default EGL display, the one
// WebKit's compositor draws through; empty when there is none.
std::string gl_renderer() {
  std::string renderer;
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return renderer;
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                      EGL_OPENGL_ES2_BIT, EGL_NONE};
  const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLConfig config{};
  EGLint configs = 0;
  // eglChooseConfig also succeeds when nothing matches, hence the check that one config came back.
  if (eglBindAPI(EGL_OPENGL_ES_API) &&
      eglChooseConfig(display, config_attributes, &config, 1, &configs) && configs == 1) {
    EGLSurface surface = eglCreatePbufferSurface(display, config, surface_attributes);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    if (surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT &&
        eglMakeCurrent(display, surface, surface, context)) {
      // The string belongs to GL, so it is copied while the context is still current.
      if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER)))
        renderer = name;
      // EGL puts off destroying a current context or surface, so both are released first.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  }
  eglTerminate(display);
  eglReleaseThread();
  return renderer;
}

}  // namespace

bool software_renderer(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Mesa's rasterisers (also under zink), and Windows' WARP under WSL's d3d12.
  constexpr std::array<std::string_view, 6> kSoftware = {
      "llvmpipe", "softpipe", "swrast", "lavapipe", "software rasterizer", "basic render driver"};
  // The match is a substring of the lowered name: "LLVMPIPE (LLVM)" contains "llvmpipe" and gives
  // true.
  return lower.empty() || std::any_of(kSoftware.begin(), kSoftware.end(), [&](std::string_view s) {
           return lower.find(s) != std::string::npos;
         });
}

GlProbe::GlProbe(std::function<void(bool hardware)> answer)
    : thread_([answer = std::move(answer)] {
        try {
          // The && order matters: without a render node no GL driver is loaded.
          answer(has_render_node() && !software_renderer(gl_renderer()));
        } catch (const std::exception& e) {
          std::cerr << "GL probe failed: " << e.what() << "\n";
        }
      }) {}

GlProbe::~GlProbe() = default;

}  // namespace tavik::shell
