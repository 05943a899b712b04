// Name resolution for net_resolve: dotted quads directly, other names through c-ares.
#pragma once
#include <cstdint>

// The address of a text of digits, dots, blanks and brackets only: blanks and brackets
// dropped, then exactly four decimal numbers 0-255 joined by dots; 0 for anything else.
uint32_t net_parse_dotted(const char* text);

// True when `host` is a text net_resolve takes as a dotted quad rather than a name.
bool net_is_dotted_form(const char* host);

// Sends the resolver's DNS queries to this port of the NAMESERVER (0: port 53). For tests,
// whose name servers listen on 127.0.0.1 on ports of their own.
void net_resolver_set_dns_port(uint16_t port);
