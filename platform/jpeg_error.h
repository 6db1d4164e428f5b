// libjpeg's errors turned into a jump back to the caller's setjmp, with the library's
// messages kept quiet; shared by the compressor and the avatar decoder.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct TJpegError {
    jpeg_error_mgr Mgr;
    std::jmp_buf Jump;
};

// Sets err up as the error manager of a compress or decompress object; the caller then
// does `if (setjmp(err.Jump))` in its own frame.
inline jpeg_error_mgr* InstallJpegError(TJpegError& err) {
    jpeg_error_mgr* mgr = jpeg_std_error(&err.Mgr);
    mgr->error_exit = [](j_common_ptr cinfo) {
        std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->Jump, 1);
    };
    mgr->output_message = [](j_common_ptr) {};
    return mgr;
}
