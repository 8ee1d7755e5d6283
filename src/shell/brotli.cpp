#include "shell/brotli.h"

#include <brotli/decode.h>

namespace morvane::shell {

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
    std::string bytes(asset.size, '\0');
    size_t decoded = bytes.size();
    auto result = BrotliDecoderDecompress(asset.compressed.size(),
                                          reinterpret_cast<const uint8_t*>(asset.compressed.data()), &decoded,
                                          reinterpret_cast<uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
        return make_error("built-in file `" + std::string(asset.path) + "` is damaged");
    return bytes;
}

}  // namespace morvane::shell
