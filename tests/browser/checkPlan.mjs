// Opens a report of hosts checked at a target release in headless Chromium and checks what the
// upgrade plan adds: the download list opens the page on screen and in print, and the chips of
// the target column each leave the rows of their verdict there (a second click shows all).
//
// usage: node checkPlan.mjs REPORT.html EXPECTED
// EXPECTED (JSON): {"items": <rows of the download list>, "chips": {"target-ready": n, ...}}
import { checkInChromium } from './launchChromium.mjs';
import { pathToFileURL } from 'node:url';

const [report, expectedText] = process.argv.slice(2);
if (!report || !expectedText) {
  console.error('usage: node checkPlan.mjs REPORT.html EXPECTED');
  process.exit(2);
}
const expected = JSON.parse(expectedText);
const displayed = (page, selector) =>
  page.locator(selector).evaluate((e) => getComputedStyle(e).display !== 'none' &&
                                         e.getBoundingClientRect().height > 0);
const visibleRows = (page) => page.locator('#overview tbody tr').evaluateAll((rows) =>
  rows.filter((row) => getComputedStyle(row).display !== 'none')
    .map((row) => row.getAttribute('data-kinds')));

await checkInChromium('plan checked in Chromium', async (browser, check) => {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(report).href);
  check(await displayed(page, '.shopping-list'), 'the download list is on screen');
  const items = await page.locator('.shopping-table tbody tr').count();
  check(items === expected.items, `the download list has ${expected.items} rows, found ${items}`);
  const all = (await visibleRows(page)).length;
  for (const [kind, number] of Object.entries(expected.chips)) {
    const chip = page.locator(`#overview [data-count='${kind}']`);
    check(await chip.count() === 1, `a chip "${kind}"`);
    if (await chip.count() !== 1) continue;
    await chip.click();
    const rows = await visibleRows(page);
    check(rows.length === number, `the chip "${kind}" leaves ${number} rows, found ${rows.length}`);
    check(rows.every((kinds) => kinds.split(' ').includes(kind)),
          `the chip "${kind}" leaves only rows of its verdict`);
    await chip.click();
    check((await visibleRows(page)).length === all, `a second click on "${kind}" shows all`);
  }
  await page.emulateMedia({ media: 'print' });
  check(await displayed(page, '.shopping-list'), 'print: the download list shows');
  check(await page.locator('.shopping-table tbody tr').evaluateAll((rows) =>
    rows.every((row) => getComputedStyle(row).display !== 'none')), 'print: every item shows');
});
