// Cleaning of a model's answer before anyone uses it: models wrap their
// answers in reasoning blocks, code fences and quotes despite being told not to.
#pragma once

#include <string>
#include <string_view>

namespace quillora {

// `input` is the text that was sent to the model: quotes around the answer
// are kept when the input itself was quoted that way. May return "".
std::string sanitize_ai_output(std::string_view answer, std::string_view input);

}  // namespace quillora
