// Fatal errors of the driver: result texts, checked results, card errors,
// and the names of formats for trace lines.
#include <cstdio>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "core/etrace.h"

namespace gfx = plat::gfx;

namespace {

// Turns Direct3D result codes into readable text and ends in a fatal error that does not return.
// D3D8_CheckResult lets a good result through and hands any other to D3D8_FatalError, which
// formats the caller's text and appends the sentence D3D8_ResultText finds for the code.
// D3D8_CardError ends the same way through check_fatal, except for types 0 and 1, whose messages
// leave the result out. No state is kept between calls, and D3D8_FormatName is a separate lookup
// that raises nothing.
const char kAdvice[] =
    "Please try updating your video card drivers, or reinstalling DirectX 8.  If this doesn't "
    "help, contact your computer manufacturer.";

}  // namespace

// Returns string literals, so the caller must not free them, and never null, so the pointer can go
// straight to %s. The line breaks inside some texts are part of the message layout. gfx::OK has no
// case of its own and would get the "unknown error" text, so callers sort out success first.
const char* D3D8_ResultText(gfx::Result r) {
  switch (r) {
    case gfx::E_FAIL_: return "An undetermined error occurred inside the Direct3D subsystem.";
    case gfx::E_OUTOFMEMORY_:
      return "Direct3D could not allocate sufficient\nmemory to complete the call.";
    case gfx::E_INVALIDARG_: return "An invalid parameter was passed to the returning function.";
    case gfx::ERR_OUTOFVIDEOMEMORY:
      return "Direct3D does not have enough display memory to perform the operation.";
    case gfx::ERR_WRONGTEXTUREFORMAT:
      return "The pixel format of the texture surface is not valid.";
    case gfx::ERR_UNSUPPORTEDCOLOROPERATION:
      return "The device does not support a specified texture-\nblending operation for colour "
             "values.";
    case gfx::ERR_UNSUPPORTEDCOLORARG:
      return "The device does not support a specified texture-\nblending argument for colour "
             "values.";
    case gfx::ERR_UNSUPPORTEDALPHAOPERATION:
      return "The device does not support a specified texture-\nblending operation for the alpha "
             "channel.";
    case gfx::ERR_UNSUPPORTEDALPHAARG:
      return "The device does not support a specified texture-\nblending argument for the alpha "
             "channel.";
    case gfx::ERR_TOOMANYOPERATIONS:
      return "The application is requesting more texture-filtering\noperations than the device "
             "supports.";
    case gfx::ERR_CONFLICTINGTEXTUREFILTER:
      return "The current texture filters cannot be used together.";
    case gfx::ERR_UNSUPPORTEDFACTORVALUE:
      return "The device does not support the specified texture factor value.";
    case gfx::ERR_CONFLICTINGRENDERSTATE:
      return "The currently set render states cannot be used together.";
    case gfx::ERR_UNSUPPORTEDTEXTUREFILTER:
      return "The device does not support the specified texture filter.";
    case gfx::ERR_CONFLICTINGTEXTUREPALETTE:
      return "The current textures cannot be used simultaneously.\nThis generally occurs when a "
             "multitexture device\nrequires that all palletised textures simultaneously\nenabled "
             "also share the same palette.";
    case gfx::ERR_DRIVERINTERNALERROR: return "Internal driver error.";
    case gfx::ERR_NOTFOUND: return "The requested item was not found.";
    case gfx::ERR_MOREDATA:
      return "There is more data available than the specified buffer size can hold.";
    case gfx::ERR_DEVICELOST:
      return "The device is lost and cannot be restored at the\ncurrent time, so rendering is not "
             "possible.";
    case gfx::ERR_DEVICENOTRESET: return "The device cannot be reset.";
    case gfx::ERR_NOTAVAILABLE: return "This device does not support the queried technique.";
    case gfx::ERR_INVALIDDEVICE: return "The requested device type is not valid.";
    case gfx::ERR_INVALIDCALL:
      return "The method call is invalid. For example, a method's\nparameter may have an invalid "
             "value.";
    default: return "An unknown error occurred - the return value was not recognised.";
  }
}

// Takes a va_list so that variadic wrappers can pass their arguments on. It must not return: the
// callers have no code after it and never reach a va_end.
void D3D8_FatalError(gfx::Result result, const char* format, va_list args) {
  char text[1024];
  // Text beyond 1023 characters is cut off here. The result sentence is added afterwards, so a
  // long caller text cannot push it out.
  std::vsnprintf(text, sizeof text, format, args);
  ETRACE_FATAL("%s:\n\n%s", text, D3D8_ResultText(result));
}

// The arguments are formatted only on failure, but the caller still evaluates them on every call.
// The 0 for success is the only value ever returned, because the other path ends in
// D3D8_FatalError.
int D3D8_CheckResult(gfx::Result result, const char* format, ...) {
  if (result == gfx::OK) return 0;
  va_list args;
  va_start(args, format);
  D3D8_FatalError(result, format, args);
}

namespace {
// D3D8_CheckResult can return, so D3D8_CardError could not keep its own [[noreturn]] promise by
// calling it. This variant has no success path, and the format attribute lets the compiler check
// the arguments against the text.
[[noreturn]] void check_fatal(gfx::Result result, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void check_fatal(gfx::Result result, const char* format, ...) {
  va_list args;
  va_start(args, format);
  D3D8_FatalError(result, format, args);
}
}  // namespace

void D3D8_CardError(int type, gfx::Result result) {
  // A card error is fatal even when the caller has no failing code to give. Replacing OK gives the
  // message a definite sentence instead of the "not recognised" one.
  if (result == gfx::OK) result = gfx::E_INVALIDARG_;
  switch (type) {
    case 0:
      // No case has a break, because each one ends in a call that does not return; a fatal call
      // that came back would run on into the next case.
      ETRACE_FATAL(
          "Your video card does not support hardware rendering.  RVA2 requires hardware rendering "
          "support.\n\n%s",
          kAdvice);
    case 1:
      ETRACE_FATAL("Your video card does not support a valid Z buffer setting.\n\n%s", kAdvice);
    case 2:
      // The text ends without punctuation because D3D8_FatalError adds the colon and the result
      // sentence. With ERR_NOTAVAILABLE the message closes with "Direct3D8 error message:", a
      // blank line and "This device does not support the queried technique."
      check_fatal(result,
                  "There was an error while trying to start up Direct3D8 on your video card.\n\n%s"
                  "\n\nDirect3D8 error message",
                  kAdvice);
    case 3:
      check_fatal(result,
                  "Direct3D8 returned an unexpected error when trying to determine your video "
                  "card's capabilities.\n\n%s\n\nDirect3D8 error message",
                  kAdvice);
    default: check_fatal(result, "Unknown card error: %d\n\nDirect3D8 error message", type);
  }
}

const char* D3D8_FormatName(gfx::Format f) {
  switch (f) {
// Builds the case label and the returned name from one token, so the two cannot drift apart:
// FMT_NAME(D16) becomes case gfx::FMT_D16 returning "D3DFMT_D16". A format without a line here
// comes back as "unknown".
#define FMT_NAME(n) \
  case gfx::FMT_##n: return "D3DFMT_" #n
    FMT_NAME(R8G8B8);
    FMT_NAME(A8R8G8B8);
    FMT_NAME(X8R8G8B8);
    FMT_NAME(R5G6B5);
    FMT_NAME(X1R5G5B5);
    FMT_NAME(A1R5G5B5);
    FMT_NAME(A4R4G4B4);
    FMT_NAME(R3G3B2);
    FMT_NAME(A8);
    FMT_NAME(A8R3G3B2);
    FMT_NAME(X4R4G4B4);
    FMT_NAME(L8);
    FMT_NAME(D16_LOCKABLE);
    FMT_NAME(D32);
    FMT_NAME(D15S1);
    FMT_NAME(D24S8);
    FMT_NAME(D24X8);
    FMT_NAME(D24X4S4);
    FMT_NAME(D16);
    FMT_NAME(VERTEXDATA);
    FMT_NAME(INDEX16);
    FMT_NAME(INDEX32);
#undef FMT_NAME
    default: return "unknown";
  }
}
