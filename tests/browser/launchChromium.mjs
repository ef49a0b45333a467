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

// The failures of a check, and `check(ok, what)`, which notes `what` as one unless `ok`.
export function newChecks() {
  const failures = [];
  return { failures, check: (ok, what) => { if (!ok) failures.push(what); } };
}

// Runs `body(browser, check)` in a Chromium of its own, noting its failures in `checks`. Ends the
// process with status 1 and the failures, one a line, when there are any; else prints `passed`
// (when given).
export async function checkInChromium(passed, body, checks = newChecks()) {
  const browser = await launchChromium();
  const { failures, check } = checks;
  try {
    await body(browser, check);
  } catch (e) {
    failures.push(e.message);
  } finally {
    await browser.close();
  }
  if (failures.length) {
    console.error(failures.join('\n'));
    process.exit(1);
  }
  if (passed) console.log(passed);
}

// Whether the heading of panel `n` is within the window and nothing covers it.
export const headingOnScreen = (page, n) => page.locator(`#tab${n} .host-heading`).evaluate((h) => {
  const box = h.getBoundingClientRect();
  const over = document.elementFromPoint(box.left + 4, box.top + box.height / 2);
  return box.top >= 0 && box.bottom <= window.innerHeight && h.contains(over);
});
