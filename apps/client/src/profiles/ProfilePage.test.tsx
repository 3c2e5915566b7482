import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush } from "../auth/testing";
import { AuthContext } from "../auth/context";
import { createFakeNative, heldReply, type FakeHttp } from "../test/fakeNative";
import { ProfilePage } from "./ProfilePage";
import { business, renderSignedIn, signedIn } from "./testing";


let http: FakeHttp;
beforeEach(() => {
  http = createFakeNative().http;
});

describe("ProfilePage", () => {
  it.each([
    ["business", "/api/coordinator/business-context", business("# Acme", "r1"), "Business Profile", "# Acme"],
    ["user", "/api/coordinator/user-context", { userContext: { contentMd: "Short answers." } }, "About You", "Short answers."],
  ] as const)("loads the %s profile into its editor", async (kind, path, reply, title, text) => {
    http.on("GET", path, { status: 200, body: reply });
    await renderSignedIn((client) => <ProfilePage client={client} kind={kind} />);
    expect(screen.getByRole("heading", { level: 1, name: title })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Back to Settings" })).toHaveAttribute("href", "#/settings");
    expect(screen.getByRole("textbox", { name: `${title} Markdown` })).toHaveValue(text);
    expect(screen.getByRole("button", { name: `Save ${title}` })).toBeEnabled();
  });

  it("offers no editor before the profile has loaded, and a later load leaves the draft alone", async () => {
    const first = heldReply();
    http.on("GET", "/api/coordinator/business-context", first.reply);
    const value = signedIn();
    const view = render(
      <AuthContext.Provider value={value}>
        <ProfilePage client={value.client!} kind="business" />
      </AuthContext.Provider>,
    );
    await act(() => flush());
    expect(screen.getByRole("status")).toHaveTextContent("Loading profile…");
    expect(screen.queryByRole("textbox")).toBeNull();
    first.send(200, business("# Acme", "r1"));
    await act(() => flush());
    const box = screen.getByRole("textbox", { name: "Business Profile Markdown" });
    fireEvent.change(box, { target: { value: "# Acme, as I wrote it" } });
    // The same account's new client loads the profile again, as a renewed session does.
    http.on("GET", "/api/coordinator/business-context", { status: 200, body: business("# Acme from the web", "r2") });
    const renewed = signedIn();
    view.rerender(
      <AuthContext.Provider value={renewed}>
        <ProfilePage client={renewed.client!} kind="business" />
      </AuthContext.Provider>,
    );
    await act(() => flush());
    expect(http.calls.filter((call) => call.method === "GET")).toHaveLength(2);
    expect(screen.getByRole("textbox", { name: "Business Profile Markdown" })).toHaveValue("# Acme, as I wrote it");
  });

  it("shows the load failure with a retry that loads again", async () => {
    http.on("GET", "/api/coordinator/business-context", { status: 500, body: { error: "Profiles are resting." } });
    await renderSignedIn((client) => <ProfilePage client={client} kind="business" />);
    expect(screen.getByRole("alert")).toHaveTextContent("Profiles are resting.");
    expect(screen.queryByRole("status")).toBeNull();
    http.on("GET", "/api/coordinator/business-context", { status: 200, body: business("", undefined) });
    fireEvent.click(screen.getByRole("button", { name: "Retry profile" }));
    expect(screen.getByRole("status")).toHaveTextContent("Loading profile…");
    await act(() => flush());
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Save Business Profile" })).toBeDisabled();
  });
});
