// Opens a report in headless Chromium and checks what a reader sees: the first tab and its panel
// are the open ones, a click on the second tab shows its panel, and the page asks the network
// for nothing. Given texts of the two panels (such as a host's verdict), each must be on screen
// exactly while its panel is open. The screenshot shows the page after the click.
// Usage: node checkReport.mjs REPORT.html SCREENSHOT.png [FIRST_PANEL_TEXT SECOND_PANEL_TEXT]
// Exit status: 0 passed, 1 a check failed (the reason on stderr), 77 the browser cannot start.
import { chromium } from 'playwright-core';
import { pathToFileURL } from 'node:url';

const [report, screenshot, firstText, secondText] = process.argv.slice(2);
if (!report || !screenshot || (firstText === undefined) !== (secondText === undefined)) {
  console.error(
    'usage: node checkReport.mjs REPORT.html SCREENSHOT.png [FIRST_PANEL_TEXT SECOND_PANEL_TEXT]');
  process.exit(2);
}

let browser;
try {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox'],
  });
} catch (e) {
  console.error(`browser cannot start: ${e.message}`);
  process.exit(77);
}

const failures = [];
// Shown means laid out, whatever the panel holds.
const shown = (page, id) =>
  page.locator(id).evaluate((e) => getComputedStyle(e).display !== 'none');
const check = (ok, what) => { if (!ok) failures.push(what); };
// The text on screen (hidden panels have none), blanks and line ends folded to one blank, in
// lower case (the page's style sets the badges in capitals).
const onScreen = async (page) =>
  (await page.locator('body').innerText()).replace(/\s+/g, ' ').toLowerCase();
const checkShownText = async (page, shownText, hiddenText, when) => {
  if (shownText === undefined) return;
  const text = await onScreen(page);
  check(text.includes(shownText.toLowerCase()), `${when}: "${shownText}" is on screen`);
  check(!text.includes(hiddenText.toLowerCase()), `${when}: "${hiddenText}" is not on screen`);
};
try {
  const page = await browser.newPage();
  const pageUrl = pathToFileURL(report).href;
  const requests = [];
  page.on('request', (request) => {
    if (request.url() !== pageUrl) requests.push(request.url());
  });
  await page.goto(pageUrl);

  const tabs = page.locator("[role='tab']");
  const panels = page.locator("[role='tabpanel']");
  check(await tabs.count() >= 2, `at least two tabs, found ${await tabs.count()}`);
  check(await page.locator("li.active > [role='tab']").getAttribute('href') === '#tab0',
        'the first tab is active');
  check(await shown(page, '#tab0'), 'the first panel shows');
  check(!(await shown(page, '#tab1')), 'the second panel is hidden at first');
  await checkShownText(page, firstText, secondText, 'at first');

  await tabs.nth(1).click();
  check(await shown(page, '#tab1'), 'a click on the second tab shows its panel');
  check(!(await shown(page, '#tab0')), 'the first panel hides after the click');
  check(await page.locator("li.active > [role='tab']").getAttribute('href') === '#tab1',
        'the second tab is active after the click');
  await checkShownText(page, secondText, firstText, 'after the click');
  check(await panels.count() === await tabs.count(), 'one panel per tab');
  check(requests.length === 0, `no network requests, saw: ${requests.join(' ')}`);

  await page.screenshot({ path: screenshot, fullPage: true });
} catch (e) {
  failures.push(e.message);
} finally {
  await browser.close();
}
if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log('report checked in Chromium');
