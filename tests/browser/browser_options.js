// How the browser tests and bench/enter_to_results.mjs start headless Chromium: the
// browser Debian packages (or CHROMIUM), without a sandbox (the tests run as root in CI),
// and without the background traffic of its own that would reach outside loopback.

export const BROWSER_OPTIONS = {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
};
