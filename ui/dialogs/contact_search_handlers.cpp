// The dispatcher's handlers of the search, add and authorization answers of the server.
#include <algorithm>
#include <span>
#include <string>

#include "app/utils/wire_text.h"
#include "session/contacts/contact_record.h"
#include "session/session_client.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"
#include "ui/dialogs/auth_request_window.h"
#include "ui/dialogs/contact_search_window.h"
#include "ui/main/form1.h"
#include "ui/main/frame_handlers.h"

// Payload begins with the code byte, and r stands just past it when a case runs. Search answers
// matter only to a visible window and are dropped otherwise; an answer to an add needs Form16 to
// exist but not to be shown, since the outcome is told in a message box. Other codes are ignored.
void HandleContactSearchFrame(std::span<const uint8_t> Payload) {
    TFrameReader r(Payload);
    uint8_t code = 0;
    if (!r.U8(code)) {
        return;
    }
    switch (code) {
        case mcSearchResult:
            if (Form16 && Form16->isVisible()) {
                // Gets the whole payload, not what r has left: ParseSearchResult skips the code
                // byte itself.
                Form16->ShowResults(ParseSearchResult(Payload));
            }
            break;
        case mcNoSuchUser:
        case mcSearchEmpty:
            if (Form16 && Form16->isVisible()) {
                Form16->ShowNotFound(code == mcNoSuchUser);
            }
            break;
        case mcContactAdded:
        case mcContactExists:
            if (Form16) {
                Form16->ContactAnswered(FromCp1250(r.Rest()), code == mcContactAdded);
            }
            break;
        case mcAuthRequest:
        case mcJabberAuthRequest: {
            std::string requester;
            r.Field(requester);
            if (requester.empty()) {
                return;  // nobody to answer
            }
            AuthWindows.ShowRequest(FromCp1250(requester),
                                    code == mcAuthRequest ? ckNative : ckJabber);
            break;
        }
        default:
            break;
    }
}

void HandleContactSearchMessage(TForm1& f) {
    // FrameLength is capped at the buffer's size so that the span cannot reach past RecvBuffer.
    const size_t len = std::min<size_t>(FrameLength, f.RecvBuffer.size());
    HandleContactSearchFrame(std::span<const uint8_t>(f.RecvBuffer.data(), len));
}

// The codes share one handler, which reads the code again from the frame. The lambdas hold f by
// reference, so f must outlive their registration.
void RegisterContactSearchHandlers(TSessionClient& session, TForm1& f) {
    for (uint8_t code : {mcContactExists, mcNoSuchUser, mcContactAdded, mcSearchResult,
                         mcSearchEmpty, mcAuthRequest, mcJabberAuthRequest})
        session.RegisterHandler(code, [&f](TSessionClient&) { HandleContactSearchMessage(f); });
}
