#pragma once
// Members of the server object that serve the host's own dialogs rather
// than a module: the common phrases of the company and the user, and the
// attachments of documents. Company, user and program scope come from the
// connected session; a request names only the phrase or the document.

#include "platform/Dispatch.h"
#include "server/Session.h"

namespace kv::talus {

// Attachments larger than this are refused (the content travels in one call).
inline constexpr size_t kAttachmentBytes = 4u << 20;

// GetPhrases(filter) -> rows [text, "Y" when the user's own];
// AddPhrase(text) -> true when added (false: already there);
// DeletePhrase(text) -> rows removed (only the user's own).
void addPhraseMethods(DispatchObject& server, Session& session);

// AttachList(program, key text) -> rows [name, description, type, size,
// creator, date]; AttachAdd(program, key text, name, description, base64
// content); AttachGet(program, key text, name) -> base64 content;
// AttachDelete(program, key text, name) -> rows removed.
void addAttachmentMethods(DispatchObject& server, Session& session);

}  // namespace kv::talus
