import { Lightbulb, PenLine, Search, TrendingUp, type LucideIcon } from "lucide-react";

export interface Idea {
  label: string;
  title: string;
  text: string;
  prompt: string;
  style: "sage" | "sand" | "lavender";
  icon: LucideIcon;
}

export const IDEAS: readonly Idea[] = [
  {
    label: "Research",
    title: "Find your next opportunity",
    text: "Understand your market, your audience, and what comes next.",
    prompt: "Research my competitive landscape and find three growth opportunities. ",
    style: "sage",
    icon: Search,
  },
  {
    label: "Content",
    title: "Turn ideas into a content plan",
    text: "A clear direction. The right words. Ready to make an impact.",
    prompt: "Create a content strategy and draft my first week of posts. ",
    style: "sand",
    icon: PenLine,
  },
  {
    label: "Strategy",
    title: "Make room for real growth",
    text: "From a big ambition to a practical plan you can act on.",
    prompt: "Build a 30-day growth plan with priorities and measurable goals. ",
    style: "lavender",
    icon: TrendingUp,
  },
];

const byLabel = (label: string) => IDEAS.find((idea) => idea.label === label)!;

export const QUICK_ACTIONS: ReadonlyArray<{ label: string; prompt: string; icon: LucideIcon }> = [
  { label: "Research competitors", prompt: byLabel("Research").prompt, icon: Search },
  { label: "Build a growth plan", prompt: byLabel("Strategy").prompt, icon: TrendingUp },
  { label: "Write content", prompt: byLabel("Content").prompt, icon: PenLine },
  { label: "Creative brief", prompt: "Develop a creative campaign brief with concepts and deliverables. ", icon: Lightbulb },
];
