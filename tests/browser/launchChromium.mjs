// Starts the headless Chromium the browser checks use (CHROMIUM, else /usr/bin/chromium). A
// browser that cannot start ends the process with status 77, which the tests take for a skip.
import { chromium } from 'playwright-core';

export const kBrowserCannotStart = 77;

export async function launchChromium() {
  try {
    return await chromium.launch({
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      args: ['--no-sandbox'],
    });
  } catch (e) {
    console.error(`browser cannot start: ${e.message}`);
    process.exit(kBrowserCannotStart);
  }
}
