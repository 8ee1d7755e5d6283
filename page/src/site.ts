// The web addresses the page offers. They have to stay equal to the launcher's
// built-in origins, or the native link allowlist refuses them.
const websiteOrigin = "https://morvane.example";

export const SITE = {
  websiteOrigin,
  hostName: new URL(websiteOrigin).host,
  brand: new URL(websiteOrigin).host.toUpperCase(),
  website: websiteOrigin,
  store: `${websiteOrigin}/store`,
  vote: `${websiteOrigin}/vote`,
  discord: "https://chat-invite.example/morvane",
  updates: `${websiteOrigin}/updates`,
  newsEndpoint: `${websiteOrigin}/api/updates/latest`,
} as const;
