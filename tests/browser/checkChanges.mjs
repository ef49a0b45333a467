// Opens a report made with --compare or --waivers in headless Chromium and checks what a reader
// sees of them. With "texts": the changes panel on screen above the overview with those texts, a
// click on a host in it opening that host's panel, the changed marker on exactly the rows of
// "changedRows", and the panel still there in print. With "waivedTab": the waived badge in that
// tab, coloured apart from the yes and no badges. The screenshot shows the page as checked.
// Usage: node checkChanges.mjs REPORT.html SCREENSHOT.png EXPECTED
// EXPECTED (JSON): {"texts": [text, ...], "changedRows": [row index, ...], "waivedTab": index}
// Exit status: 0 passed, 1 a check failed (the reason on stderr), 77 the browser cannot start.
import { checkInChromium, newChecks } from './launchChromium.mjs';
import { pathToFileURL } from 'node:url';

const [report, screenshot, expectedText] = process.argv.slice(2);
if (!report || !screenshot || !expectedText) {
  console.error('usage: node checkChanges.mjs REPORT.html SCREENSHOT.png EXPECTED');
  process.exit(2);
}
const expected = JSON.parse(expectedText);

const checks = newChecks();
const { check } = checks;
const shown = (page, selector) =>
  page.locator(selector).first().evaluate((e) => getComputedStyle(e).display !== 'none');
const top = async (page, selector) => (await page.locator(selector).first().boundingBox()).y;
const background = (locator) =>
  locator.first().evaluate((e) => getComputedStyle(e).backgroundColor);

await checkInChromium(null, async (browser) => {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(report).href);

  const panel = page.locator('#changes');
  if (expected.texts) {
    check(await panel.isVisible(), 'the changes panel is on screen');
    check(await top(page, '#changes') < await top(page, '#overview'),
          'the changes panel stands above the overview');
    const panelText = (await panel.innerText()).replace(/\s+/g, ' ');
    for (const text of expected.texts)
      check(panelText.includes(text), `the panel says "${text}", it says: ${panelText}`);

    const hostLink = panel.locator('a.changes-host').first();
    const target = await hostLink.getAttribute('href');
    await hostLink.click();
    check(await shown(page, target), `a click on the panel's first host shows ${target}`);

    const rows = page.locator('#overview tbody tr');
    const marked = [];
    for (let i = 0; i < await rows.count(); ++i) {
      const marker = rows.nth(i).locator('.changed-marker');
      if (await marker.count() && await marker.first().isVisible()) marked.push(i);
    }
    check(JSON.stringify(marked) === JSON.stringify(expected.changedRows),
          `changed markers on rows ${JSON.stringify(expected.changedRows)}, ` +
          `found ${JSON.stringify(marked)}`);
  }

  if (expected.waivedTab !== undefined) {
    await page.locator("[role='tab']").nth(expected.waivedTab).click();
    const waived = page.locator(`#tab${expected.waivedTab} .label-waived`);
    check(await waived.count() > 0 && await waived.first().isVisible(),
          'the waived badge shows in its tab');
    if (await waived.count() > 0) {
      const colour = await background(waived);
      for (const other of ['.label-success', '.label-danger']) {
        const badge = page.locator(`#tab${expected.waivedTab} ${other}`);
        if (await badge.count())
          check(colour !== await background(badge),
                `the waived badge is coloured apart from ${other}`);
      }
    }
  }
  await page.screenshot({ path: screenshot, fullPage: true });

  if (expected.texts) {
    await page.emulateMedia({ media: 'print' });
    check(await panel.isVisible(), 'in print the changes panel shows');
  }
}, checks);
