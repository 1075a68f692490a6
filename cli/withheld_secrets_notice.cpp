/*
 * Puts the host, made printable first, into a fixed notice line.
 */
#include "cli/withheld_secrets_notice.h"

#include "cli/terminal_text.h"

namespace zanbo {

std::string withheldSecretsNotice(const std::string& host) {
    return "站点证书不属于 " + printableText(host) + "，已在不发送 Cookie 和凭据的情况下获取页面";
}

}  // namespace zanbo
