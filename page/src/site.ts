// The web addresses the page offers. They lie below the launcher's built-in origins,
// or the native link allowlist refuses them; the build takes those origins from the
// launcher's settings and writes them into each launcher's copy of the document (the
// demo launcher's website is on loopback), so the script reads its origin from there.

export interface SiteSettings {
  websiteOrigin: string;
  chatInviteOrigin: string;
  chatInviteCode: string;
}

export interface WebsiteAddresses {
  website: string;
  store: string;
  vote: string;
  updates: string;
  newsEndpoint: string;
}

export function websiteAddresses(websiteOrigin: string): WebsiteAddresses {
  return {
    website: websiteOrigin,
    store: `${websiteOrigin}/store`,
    vote: `${websiteOrigin}/vote`,
    updates: `${websiteOrigin}/updates`,
    newsEndpoint: `${websiteOrigin}/api/updates/latest`,
  };
}

// What the document shows before the script runs: the brand (the website's host name
// in capitals), the host name and every link target.
export function documentSiteValues(settings: SiteSettings): Record<string, string> {
  const hostName = new URL(settings.websiteOrigin).host;
  return {
    ...websiteAddresses(settings.websiteOrigin),
    websiteOrigin: settings.websiteOrigin,
    hostName,
    brand: hostName.toUpperCase(),
    discord: `${settings.chatInviteOrigin}/${settings.chatInviteCode}`,
  };
}

export function pageWebsite(): WebsiteAddresses {
  const origin = document.querySelector<HTMLMetaElement>('meta[name="website-origin"]')?.content ?? "";
  return websiteAddresses(origin);
}
